# kestrova_module(<Name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library named after the module. Headers are included as "<Module>/<Header>.h", so the
# include root is src/.
function(kestrova_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kestrova_unwatched_globals(<target>)
# In the build with the sanitizers, compiles the target's global variables without the address
# sanitizer's guard zones. Meant for code that runs only where the sanitizer does not watch globals
# anyway (the UNWATCHED_GLOBALS test binaries under ctest, see below): there the zones only make the
# data segment four times larger (most of it is the undefined-behaviour checks' records, each given a
# zone), and the leak check reads that whole segment when every test's process exits.
function(kestrova_unwatched_globals target)
  if(KESTROVA_SANITIZE)
    target_compile_options(${target} PRIVATE
      $<$<CXX_COMPILER_ID:GNU>:--param=asan-globals=0>
      $<$<CXX_COMPILER_ID:Clang>:-mllvm;-asan-globals=0>)
  endif()
endfunction()

# kestrova_module_tests(<Module> SOURCES <files...> [DEPS <targets...>] [WIDGETS] [UNWATCHED_GLOBALS])
# One test executable per module, <Module>Tests. Test suites are labelled by their name:
#   ...IntegrationTest  -> integration (real git, shells, servers)
#   ...UiTest           -> ui (offscreen widgets)
#   ...WindowTest       -> window (the real window on an X display with a window manager; the only
#                          kind scripts/test lets pass on a second run)
#   anything else       -> unit
# Every test is named "<Module>.<Suite>.<Case>", so `ctest -R '^Terminal\.'` runs one module.
#
# UNWATCHED_GLOBALS: under ctest the address sanitizer leaves the binary's global variables unwatched
# (report_globals=0), for the binaries that link most of the application. With both sanitizers, the
# compiler gives every undefined-behaviour check a record of its own (one per check site, again in
# every object that compiles the same inline function) and watches each record as a global: over two
# million in KestrovaTests, where registering them at start (and taking them back at exit) was half
# of the CPU a test's process took to start and run nothing. What is given up there: overflows of
# global arrays and the initialisation-order and one-definition checks. The modules' own test
# binaries, which run the same code, keep them, as does the binary run by hand.
function(kestrova_module_tests module)
  if(NOT KESTROVA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS;UNWATCHED_GLOBALS" "" "SOURCES;DEPS" ${ARGN})
  set(target ${module}Tests)
  add_executable(${target} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    set(test_main KestrovaWidgetTestMain)
  else()
    set(test_main KestrovaTestMain)
  endif()
  target_link_libraries(${target} PRIVATE ${module} ${ARG_DEPS} ${test_main} GTest::gtest GTest::gmock)
  # Each test runs in a process of its own. Linked at a fixed address, a test binary starts without
  # the loader relocating the sanitizers' pointers one by one (over a million in the larger ones, about
  # half of the CPU a start took) and without copying the pages that hold them.
  target_link_options(${target} PRIVATE -no-pie)
  set(common TEST_PREFIX "${module}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  set(environment)
  if(ARG_UNWATCHED_GLOBALS AND KESTROVA_SANITIZE)
    set(environment ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::report_globals=0")
    kestrova_unwatched_globals(${target})
  endif()
  # The time limit only ends a test that hangs. A few tests do half a minute of work in this build
  # (a large random table, 8 MiB files through git): on a machine loaded several times over they need
  # several times that, so every kind gets the same generous limit.
  gtest_discover_tests(${target} ${common} TEST_FILTER "-*IntegrationTest.*:*UiTest.*:*WindowTest.*"
    PROPERTIES LABELS unit TIMEOUT 300 ${environment})
  gtest_discover_tests(${target} ${common} TEST_FILTER "*IntegrationTest.*"
    PROPERTIES LABELS integration TIMEOUT 300 ${environment})
  gtest_discover_tests(${target} ${common} TEST_FILTER "*UiTest.*"
    PROPERTIES LABELS ui TIMEOUT 300 ${environment})
  gtest_discover_tests(${target} ${common} TEST_FILTER "*WindowTest.*"
    PROPERTIES LABELS window TIMEOUT 300 ${environment})
endfunction()
