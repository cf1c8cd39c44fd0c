#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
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

// Runs `work` in a child process (another instance of the application on the same home folder, or
// another user); answers the character it writes, 'x' when it wrote none. With `stay`, the child
// waits to be killed once it has answered, and its id comes back in `pid`.
inline char answerInChild(const std::function<char()>& work, bool stay = false, pid_t* pid = nullptr)
{
    int report[2];
    if (::pipe(report) != 0) {
        return 'x';
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const char verdict = work();
        [[maybe_unused]] const ssize_t sent = ::write(report[1], &verdict, 1);
        while (stay) {
            ::pause();
        }
        ::_exit(0);
    }
    ::close(report[1]);
    char verdict = 'x';
    if (child < 0 || ::read(report[0], &verdict, 1) != 1) {
        verdict = 'x';
    }
    ::close(report[0]);
    if (stay && pid != nullptr) {
        *pid = child;
    } else if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return verdict;
}

// Runs `work` in a child process acting as `user` (with that user's group only) and returns the
// character it answers, or 'x' when the child could not become that user or ended without answering.
inline char answerAsUser(const passwd& user, const std::function<char()>& work)
{
    const uid_t uid = user.pw_uid;
    const gid_t gid = user.pw_gid;
    return answerInChild([&]() -> char {
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            return work();
        }
        return 'x';
    });
}

// Runs `work` in a child process acting as `user` (with that user's group only): 'y' when it held,
// 'n' when not, 'x' when the child could not become that user or ended without answering.
inline char asUser(const passwd& user, const std::function<bool()>& work)
{
    return answerAsUser(user, [&work] { return work() ? 'y' : 'n'; });
}

} // namespace kestrova::workbenchtest
