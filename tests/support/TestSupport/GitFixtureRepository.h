#pragma once

#include "TestSupport/QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace kestrova::testing {

// A real git repository in a temporary folder. git runs with its own HOME and global config inside
// the folder and no system config, with fixed author, committer and dates, so the user's settings
// never matter and output is reproducible.
class GitFixtureRepository {
public:
    GitFixtureRepository();
    ~GitFixtureRepository();
    GitFixtureRepository(const GitFixtureRepository&) = delete;
    GitFixtureRepository& operator=(const GitFixtureRepository&) = delete;

    // The work tree's absolute path.
    QString root() const;
    // The temporary folder holding the work tree, the fixture's home and anything else a test makes.
    QString top() const { return m_dir.path(); }
    // The environment every fixture git run gets (own HOME and global config, fixed author).
    const QProcessEnvironment& environment() const { return m_environment; }
    QString path(const QString& relative) const;

    // Runs git in the work tree (or in `subfolder`) and returns its standard output as UTF-8 text,
    // invalid bytes replaced. A failing run fails the current test and returns what git printed.
    QString git(const QStringList& arguments) const;
    QByteArray gitBytes(const QStringList& arguments, int* exitCode = nullptr) const;

    // Writes bytes to a file of the work tree (folders created). `relative` is raw bytes, so names
    // that are not UTF-8 can be made.
    void write(const QByteArray& relative, const QByteArray& content) const;
    void write(const QString& relative, const QByteArray& content) const { write(relative.toUtf8(), content); }
    void remove(const QString& relative) const;
    QByteArray read(const QString& relative) const;

    // git add -A and commit with this message.
    void commitAll(const QString& message) const;

    // Sets a key in the fixture's global git config (for user settings that must not matter).
    void setGlobalConfig(const QString& key, const QString& value) const;

    // Runs git in `directory` instead of the work tree.
    QString gitIn(const QString& directory, const QStringList& arguments) const;

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

// Puts a fixture's git environment into this process's own environment for the scope's lifetime, so
// that what the application runs (which inherits the process environment) sees the fixture's home and
// configuration, not the user's. Restores every variable it touched.
class ScopedGitEnvironment {
public:
    explicit ScopedGitEnvironment(const GitFixtureRepository& fixture);
    ~ScopedGitEnvironment();
    ScopedGitEnvironment(const ScopedGitEnvironment&) = delete;
    ScopedGitEnvironment& operator=(const ScopedGitEnvironment&) = delete;

    void set(const QByteArray& name, const QByteArray& value);

private:
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

} // namespace kestrova::testing
