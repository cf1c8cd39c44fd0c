// The fuzz targets' own checks: a property that does not hold stops the run like a crash, so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kestrova::fuzz {

[[noreturn]] inline void checkFailed(const char* what, int line)
{
    std::fprintf(stderr, "check failed at line %d: %s\n", line, what);
    std::abort();
}

} // namespace kestrova::fuzz

#define CHECK(condition) ((condition) ? void() : ::kestrova::fuzz::checkFailed(#condition, __LINE__))
