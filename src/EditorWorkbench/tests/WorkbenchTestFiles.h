#pragma once

#include "TestSupport/TestChild.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <algorithm>

#include <sys/stat.h>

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

// Tests that act as another user (a file only that user may write, a file another user wrote, a
// folder the editor may not write) run that part in a child as the user "nobody". The test process
// runs as root, so "nobody" stands for any user without root's rights; a test run by another user
// cannot become anyone, and skips that part.
namespace asnobody {

// Nobody's ids; none when this process may not act as nobody (it is not root, or there is no such
// user). `reachable` folders (the test's own, made private) are opened to everyone's search, and
// `writable` ones to everyone's writing too, so that nobody can get at what the test made there.
struct User {
    uid_t uid;
    gid_t gid;
};
inline std::optional<User> find(const QStringList& reachable = {}, const QStringList& writable = {})
{
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (nobody == nullptr) {
        return std::nullopt;
    }
    for (const QString& folder : reachable) {
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0) << folder.toStdString();
    }
    for (const QString& folder : writable) {
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0) << folder.toStdString();
    }
    return User{nobody->pw_uid, nobody->pw_gid};
}

// Gives the file at `path` to nobody (nobody's group too) with `mode`.
inline void give(const QString& path, const User& user, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    EXPECT_EQ(::chown(name.constData(), user.uid, user.gid), 0) << path.toStdString();
    EXPECT_EQ(::chmod(name.constData(), mode), 0) << path.toStdString();
}

// The whole test process (every thread of it) acts as nobody, with nobody's group only, while this
// lives: for a test whose objects (a store and the threads it saves on) must meet what another user
// meets, and be asserted on as they do. Root's ids stay the saved ones, to come back to.
class Scope {
public:
    explicit Scope(const User& user)
    {
        m_groups.resize(::getgroups(0, nullptr));
        m_groups.resize(std::max(0, ::getgroups(int(m_groups.size()), m_groups.data())));
        m_acting = ::setgroups(0, nullptr) == 0 && ::setresgid(user.gid, user.gid, 0) == 0
            && ::setresuid(user.uid, user.uid, 0) == 0;
    }
    ~Scope()
    {
        const bool back = ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0
            && ::setgroups(m_groups.size(), m_groups.data()) == 0;
        EXPECT_TRUE(back) << "the test process could not act as root again";
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    bool acting() const { return m_acting; }

private:
    std::vector<gid_t> m_groups;
    bool m_acting = false;
};

// In a child routine: becomes nobody (nobody's group only) and reports what `work` answers, or 'x'
// when it could not become nobody.
template <typename Work>
int answer(int report, Work&& work)
{
    if (!becomeUser(QStringLiteral("nobody"))) {
        return answerAndStay(report, 'x', false);
    }
    return answerAndStay(report, std::forward<Work>(work)(), false);
}

} // namespace asnobody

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

// Keeps every thread of the shared pool busy, from the moment it is taken until it is let go (at the
// latest when it goes), so that nothing queued there meanwhile can run. Unlike `BusyPool` it does not
// wait for its threads: it can be taken while a thread of the pool is held elsewhere, and that thread
// is kept too once it is free.
class PoolHold {
public:
    ~PoolHold() { letGo(); }
    void take()
    {
        const auto gate = std::make_shared<QSemaphore>();
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int thread = 0; thread < pool->maxThreadCount(); ++thread) {
            pool->start([gate] {
                gate->acquire();
                gate->release();
            });
        }
        QMutexLocker locker(&m_mutex);
        m_gate = gate;
    }
    void letGo()
    {
        QMutexLocker locker(&m_mutex);
        if (m_gate) {
            m_gate->release();
            m_gate.reset();
        }
    }

private:
    QMutex m_mutex;
    std::shared_ptr<QSemaphore> m_gate;
};

} // namespace kestrova::workbenchtest
