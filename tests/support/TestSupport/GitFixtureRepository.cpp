/*
 * Builds a git repository under a temporary folder and runs the git program on it with one stored
 * environment. The constructor fills that environment before its first git call, because both
 * process runners pass it on. git() decodes what gitBytes() returns, while gitIn() starts its own
 * process in a folder the caller names. ScopedGitEnvironment copies part of the same environment
 * into the test process and puts the old values back when it ends.
 */
#include "TestSupport/GitFixtureRepository.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <unistd.h>

namespace kestrova::testing {

GitFixtureRepository::GitFixtureRepository()
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QDir().mkpath(m_dir.filePath(QStringLiteral("work")));
    QFile config(home + QStringLiteral("/gitconfig"));
    config.open(QIODevice::WriteOnly);
    config.close();

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    m_environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    m_environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), home + QStringLiteral("/gitconfig"));
    m_environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Ada Tester"));
    m_environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("ada@example.test"));
    m_environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Ada Tester"));
    m_environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("ada@example.test"));
    // With author, committer and dates all fixed, the same content, message and parents give the
    // same commit hash on each run.
    m_environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), QStringLiteral("1700000000 +0000"));
    m_environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("1700000000 +0000"));
    m_environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Inherited values, such as those git sets for a hook that runs the tests, would point git at
    // another repository or index whatever the working directory.
    m_environment.remove(QStringLiteral("GIT_DIR"));
    m_environment.remove(QStringLiteral("GIT_WORK_TREE"));
    m_environment.remove(QStringLiteral("GIT_INDEX_FILE"));

    // Naming the branch keeps it independent of git's built-in default.
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
}

// FTW_DEPTH visits a folder's contents before the folder, which remove() can delete only once
// empty; FTW_PHYS keeps the walk from following symbolic links out of the tree.
GitFixtureRepository::~GitFixtureRepository()
{
    // Names that are not UTF-8 cannot be removed through QDir, which decodes them; remove by bytes.
    const QByteArray top = QFile::encodeName(m_dir.path());
    ::nftw(
        top.constData(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

QString GitFixtureRepository::root() const
{
    return m_dir.filePath(QStringLiteral("work"));
}

QString GitFixtureRepository::path(const QString& relative) const
{
    return root() + QLatin1Char('/') + relative;
}

QString GitFixtureRepository::gitIn(const QString& directory, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(directory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(60000);
    // A git killed by a signal has no meaningful exit code, so it counts as -1 and fails the
    // check.
    EXPECT_EQ(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, 0)
        << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray GitFixtureRepository::gitBytes(const QStringList& arguments, int* exitCode) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setWorkingDirectory(root());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(60000);
    const QByteArray output = process.readAllStandardOutput();
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // A caller that passes exitCode judges failure itself; without it, a nonzero code fails the
    // test but the output is still returned.
    if (exitCode) {
        *exitCode = code;
    } else {
        EXPECT_EQ(code, 0) << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                           << process.readAllStandardError().toStdString();
    }
    return output;
}

QString GitFixtureRepository::git(const QStringList& arguments) const
{
    return QString::fromUtf8(gitBytes(arguments));
}

void GitFixtureRepository::write(const QByteArray& relative, const QByteArray& content) const
{
    const QByteArray full = QFile::encodeName(root()) + '/' + relative;
    // The slash added above means one is always found: for "a/b.txt" the cut leaves the folder
    // ending in "/a", for "b.txt" the work tree itself.
    const qsizetype slash = full.lastIndexOf('/');
    QDir().mkpath(QFile::decodeName(full.left(slash)));
    // Raw bytes for the name: QFile would have to decode it first.
    const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << full.toStdString();
    qsizetype written = 0;
    // write() may take fewer bytes than asked, so the loop continues from what is done; empty
    // content skips it and leaves an empty file.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, static_cast<size_t>(content.size() - written));
        ASSERT_GT(n, 0);
        written += n;
    }
    ::close(fd);
}

void GitFixtureRepository::remove(const QString& relative) const
{
    QFile::remove(path(relative));
}

QByteArray GitFixtureRepository::read(const QString& relative) const
{
    QFile file(path(relative));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void GitFixtureRepository::commitAll(const QString& message) const
{
    // -A stages deletions too, so a remove() before this call ends up in the commit. With nothing
    // to commit, git exits with 1 and the test fails.
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}

void GitFixtureRepository::setGlobalConfig(const QString& key, const QString& value) const
{
    // --global writes to the file GIT_CONFIG_GLOBAL names, here the fixture's own gitconfig.
    git({QStringLiteral("config"), QStringLiteral("--global"), key, value});
}

ScopedGitEnvironment::ScopedGitEnvironment(const GitFixtureRepository& fixture)
{
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL", "GIT_AUTHOR_NAME",
                             "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "GIT_AUTHOR_DATE",
                             "GIT_COMMITTER_DATE", "LC_ALL"}) {
        set(name, fixture.environment().value(QString::fromLatin1(name)).toUtf8());
    }
}

ScopedGitEnvironment::~ScopedGitEnvironment()
{
    // Newest first, because a name set twice has two entries: if HOME was /a, then the fixture's,
    // then /b, undoing restores the fixture's and finally /a.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second) {
            qputenv(it->first.constData(), *it->second);
        } else {
            qunsetenv(it->first.constData());
        }
    }
}

void ScopedGitEnvironment::set(const QByteArray& name, const QByteArray& value)
{
    // The old value must be saved before qputenv replaces it; nullopt records a variable that was
    // unset, which differs from one set to empty.
    m_saved.append({name, qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                      : std::nullopt});
    qputenv(name.constData(), value);
}

} // namespace kestrova::testing
