#pragma once

#include "TestSupport/TestChild.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrova::workbenchtest {

// Writes `bytes` as the file `name` in `folder`, replacing what was there; returns its path.
inline QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

// The file's bytes, or none when it cannot be read (it is gone, say).
inline std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Runs the test child routine `routine` (TestSupport/TestChild.h) with `arguments`: another instance
// of the application on the same home folder, or another user. Answers the character it reports, 'x'
// when it reported none. With `stay`, the child is left running once it has answered (to be killed by
// the test), and its id comes back there.
inline char answerInChild(const char* routine, const QStringList& arguments, pid_t* stay = nullptr)
{
    kestrova::testing::TestChild child = kestrova::testing::startTestChild(routine, arguments);
    const char verdict = kestrova::testing::readAnswer(child);
    if (stay != nullptr) {
        *stay = child.pid;
    } else {
        kestrova::testing::waitForTestChild(child);
    }
    return verdict;
}

// In a child routine: acts as the user named `name` from here on, with that user's group only (no
// name: stays who it is). False when it cannot.
inline bool becomeUser(const QString& name)
{
    if (name.isEmpty()) {
        return true;
    }
    const passwd* user = ::getpwnam(name.toLocal8Bit().constData());
    return user != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0;
}

// In a child routine: reports `verdict` and, with `stay`, waits to be killed.
inline int answerAndStay(int report, char verdict, bool stay = true)
{
    kestrova::testing::answer(report, verdict);
    while (stay) {
        ::pause();
    }
    return 0;
}

// Keeps every thread of the shared pool busy until released (at the latest when it goes): what is
// handed to the pool meanwhile (a file's read, an autosave's copy of the text) waits, as it does on a
// machine busy with other work, so the test can act while it waits.
class BusyPool {
public:
    BusyPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        m_threads = pool->maxThreadCount();
        for (int thread = 0; thread < m_threads; ++thread) {
            pool->start([state = m_state] {
                state->started.release();
                state->release.acquire();
            });
        }
        m_state->started.acquire(m_threads);
    }
    ~BusyPool() { release(); }
    BusyPool(const BusyPool&) = delete;
    BusyPool& operator=(const BusyPool&) = delete;

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_state->release.release(m_threads);
        }
    }

private:
    struct State {
        QSemaphore started;
        QSemaphore release;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_threads = 0;
    bool m_released = false;
};

} // namespace kestrova::workbenchtest
