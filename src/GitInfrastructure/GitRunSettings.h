#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

namespace kestrova {

// Limits for the git runs of one service. By default a run may take as long as git needs (a large
// fetch can take minutes) and nothing stops it early.
struct GitRunSettings {
    // A run still going after this long is killed with everything it started; the operation throws
    // GitTimeoutError.
    std::optional<std::chrono::milliseconds> timeout;
    // Stopping kills the runs in flight; the operation throws TaskCancelled.
    std::stop_token stopToken;
};

} // namespace kestrova
