// Fuzz target: the same program output read whole, in chunks down to one byte, and by the parser
// alone with the scanner's fast paths off must leave the same terminal (fuzz/TerminalDifferential.h).

#include "FuzzCheck.h"
#include "TerminalDifferential.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string difference = kestrova::fuzz::runTerminalDifferential(data, size);
    if (!difference.empty()) {
        std::fprintf(stderr, "terminal_differential: %s\n", difference.c_str());
    }
    CHECK(difference.empty());
    return 0;
}
