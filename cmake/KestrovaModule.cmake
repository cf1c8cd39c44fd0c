# kestrova_module(<Name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library named after the module. Headers are included as "<Module>/<Header>.h", so the
# include root is src/.
function(kestrova_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# kestrova_module_tests(<Module> SOURCES <files...> [DEPS <targets...>] [WIDGETS])
# One test executable per module, <Module>Tests. Test suites are labelled by their name:
#   ...IntegrationTest  -> integration (real git, shells, servers)
#   ...UiTest           -> ui (offscreen widgets)
#   anything else       -> unit
# Every test is named "<Module>.<Suite>.<Case>", so `ctest -R '^Terminal\.'` runs one module.
function(kestrova_module_tests module)
  if(NOT KESTROVA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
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
  gtest_discover_tests(${target} ${common} TEST_FILTER "-*IntegrationTest.*:*UiTest.*"
    PROPERTIES LABELS unit TIMEOUT 120)
  gtest_discover_tests(${target} ${common} TEST_FILTER "*IntegrationTest.*"
    PROPERTIES LABELS integration TIMEOUT 300)
  gtest_discover_tests(${target} ${common} TEST_FILTER "*UiTest.*"
    PROPERTIES LABELS ui TIMEOUT 120)
endfunction()
