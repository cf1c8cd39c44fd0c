#pragma once

#include "AppMessaging/TaskSupport.h"

#include <mutex>
#include <optional>

namespace kestrova {

// Holds the cancellation handle of the store's one background task (indexing). Replacing the
// handle cancels the previous task, outside the lock; destroying the holder cancels what it holds.
class KestrovaStoreLifecycle {
public:
    KestrovaStoreLifecycle() = default;
    KestrovaStoreLifecycle(const KestrovaStoreLifecycle&) = delete;
    KestrovaStoreLifecycle& operator=(const KestrovaStoreLifecycle&) = delete;
    ~KestrovaStoreLifecycle() { replaceIndexingTask(std::nullopt); }

    void replaceIndexingTask(std::optional<std::stop_source> task)
    {
        std::optional<std::stop_source> previous;
        {
            std::lock_guard guard(m_lock);
            previous = std::exchange(m_indexingTask, std::move(task));
        }
        if (previous) {
            previous->request_stop();
        }
    }

    bool hasIndexingTask() const
    {
        std::lock_guard guard(m_lock);
        return m_indexingTask.has_value();
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::stop_source> m_indexingTask;
};

} // namespace kestrova
