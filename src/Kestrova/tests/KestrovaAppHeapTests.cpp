/*
 * Checks that heap memory mapped ahead of time is really present, so that later small allocations
 * cause few page faults. The test waits until the new end of the heap is resident, then counts the
 * process's minor faults around a run of small blocks.
 */
#include "Kestrova/KestrovaAppHeap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrova;

namespace {

long minorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool resident(std::uintptr_t start, std::uintptr_t end)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, so the size is rounded up: with 4096-byte pages, 5000 bytes
    // need 2 entries.
    std::vector<unsigned char> pages((end - start + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) {
        return false;
    }
    for (const unsigned char state : pages) {
        if ((state & 1) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(AppHeapTest, TheNextAllocationsFindTheirPagesMappedAhead)
{
    constexpr std::size_t ahead = std::size_t(1) << 20;
    if (!KestrovaAppHeap::mapAhead(ahead)) {
        GTEST_SKIP() << "the C library's heap is not the allocator here (a sanitizer's is)";
    }
    const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore accepts only a page-aligned start, hence the rounding down.
    const std::uintptr_t start = (end - ahead) & ~(page - 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The pages may come in after mapAhead has returned, so the test polls, for five seconds at
    // most.
    while (!resident(start, end) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(resident(start, end)) << "the heap grew by the amount asked and its pages came in";

    // Half a megabyte of small blocks, each written, as a window's build makes them.
    std::vector<char*> blocks;
    // Reserved before the first count, so the vector does not regrow inside the measured loop.
    blocks.reserve(2048);
    const long before = minorFaults();
    for (int i = 0; i < 2048; ++i) {
        auto* block = static_cast<char*>(std::malloc(256));
        block[0] = static_cast<char>(i);
        block[255] = static_cast<char>(i);
        blocks.push_back(block);
    }
    // Taken before settle and the frees, so that their faults are not counted.
    const long faults = minorFaults() - before;
    KestrovaAppHeap::settle();
    for (char* block : blocks) {
        std::free(block);
    }
    EXPECT_LT(faults, 16) << "one fault a page would be about 128";
}
