#pragma once

#include <chrono>
#include <stop_token>

namespace kestrova {

// Limits for the git runs of one service. Every run has a time limit: git can wait for good on
// something outside it (a FIFO where it reads a file, a lock, a hung network mount), and a run the
// application starts by itself must never hold its caller for ever. A service made without settings
// gets the limit of those automatic runs; a command the user asks for (a commit with its hooks, a
// fetch) is given a longer one by its caller.
struct GitRunSettings {
    static constexpr std::chrono::milliseconds kAutomaticTimeout{30000};

    // A run still going after this long is killed with everything it started; the operation throws
    // GitTimeoutError.
    std::chrono::milliseconds timeout = kAutomaticTimeout;
    // Stopping kills the runs in flight; the operation throws TaskCancelled.
    std::stop_token stopToken;
};

} // namespace kestrova
