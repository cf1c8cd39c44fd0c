#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"))
        && QFile::exists(QStringLiteral("/usr/bin/node"));
}

void write(const QString& path, const QByteArray& contents, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A node program as npm installs one into a prefix: the script in its package under
// lib/node_modules, linked from the prefix's bin folder. It asks node for a helper module its
// package does not hold (node then looks in every node_modules above it), notes that it ran, and
// stays until its input ends.
void installNodeProgram(const QString& prefix, const QString& package, const QString& command, const QString& log)
{
    const QString script = prefix + QStringLiteral("/lib/node_modules/") + package + QStringLiteral("/bin/") + command + QStringLiteral(".js");
    write(prefix + QStringLiteral("/lib/node_modules/") + package + QStringLiteral("/package.json"),
          "{\"name\": \"" + package.toUtf8() + "\", \"version\": \"1.0.0\"}\n", 0644);
    write(script,
          "#!/usr/bin/env node\n"
          "try { require('server-helper'); } catch (error) {}\n"
          "require('fs').appendFileSync('" + QFile::encodeName(log) + "', '" + command.toUtf8() + " ran\\n');\n"
          "process.stdin.resume();\nprocess.stdin.on('end', () => process.exit(0));\n",
          0755);
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    ASSERT_EQ(::symlink(QFile::encodeName(script).constData(),
                        QFile::encodeName(prefix + QStringLiteral("/bin/") + command).constData()),
              0);
}

// Another user makes a node_modules in `folder` (one anyone may add names to) holding the helper
// module, which notes in `canary` that it was loaded.
void plantHelper(const QString& folder, const QString& canary)
{
    const QByteArray module = "require('fs').appendFileSync('" + QFile::encodeName(canary) + "', 'canary ran\\n');\n";
    QProcess planter;
    planter.start(QStringLiteral("/usr/bin/setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                   QStringLiteral("mkdir -p \"$1/node_modules/server-helper\" && cat > \"$1/node_modules/server-helper/index.js\""),
                   QStringLiteral("sh"), folder});
    ASSERT_TRUE(planter.waitForStarted());
    planter.write(module);
    planter.closeWriteChannel();
    ASSERT_TRUE(planter.waitForFinished(60000) && planter.exitCode() == 0) << planter.readAllStandardError().toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/node_modules/server-helper/index.js")).constData(), &status), 0);
    ASSERT_EQ(status.st_uid, uid_t(65534));
}

// Starts what the configuration says as the editor would; the error when the start is refused.
struct Started {
    std::unique_ptr<StdioLSPTransport> transport;
    QString refusal;
};

Started start(const LSPProcessConfiguration& configuration)
{
    Started started;
    try {
        started.transport = std::make_unique<StdioLSPTransport>(configuration);
    } catch (const std::runtime_error& error) {
        started.refusal = QString::fromStdString(error.what());
    }
    return started;
}

} // namespace

// A server, or npx, found in a prefix that lies below a folder anyone may add names to (sticky, as the
// system's temporary folder): node looks for what the program requires in every node_modules above
// the script's real place, where another user has put one (1 or 3 folders above the prefix) or could
// put one (none made yet). The prefix's bin folder is reached by either road to the server's search
// path: the user's PATH, or only the standard folders the server's PATH starts with (where
// "/usr/bin/env" would find it when the look-up did not). The program is passed over with the reason,
// and nothing of the other user's runs. The controls: the same script run by node by hand loads the
// other user's module; a prefix of this user's own starts, by either road.
TEST(NodeServerOnSearchPathIntegrationTest, WhatNodeLoadsForAServerOrNpxFoundOnTheSearchPathIsThisUsersOwn)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "planting files as another user needs root, setpriv and node";
    }
    struct Row {
        const char* name;
        const char* prefix; // below the test's folder; "shared" is sticky and writable by everyone
        const char* plantedIn; // where the other user's node_modules goes (before the start), or nothing
        bool npx; // the program is npx (the server is not on the search path), else the server itself
        bool trusted;
    };
    const Row rows[] = {
        {"a server, another user's node_modules 1 folder above its prefix", "shared/prefix", "shared", false, false},
        {"a server, another user's node_modules 3 folders above its prefix", "shared/a/b/prefix", "shared", false, false},
        {"a server, no node_modules yet in a folder others may add names to", "shared/prefix", nullptr, false, false},
        {"npx, another user's node_modules 1 folder above its prefix", "shared/prefix", "shared", true, false},
        {"npx, another user's node_modules 3 folders above its prefix", "shared/a/b/prefix", "shared", true, false},
        {"npx, no node_modules yet in a folder others may add names to", "shared/prefix", nullptr, true, false},
        {"a server in this user's own prefix", "own/prefix", nullptr, false, true},
        {"npx in this user's own prefix", "own/prefix", nullptr, true, true},
    };
    enum class Road { userPath, standardFolder };
    for (const Road road : {Road::userPath, Road::standardFolder})
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(road == Road::userPath ? "on the user's PATH" : "only in a standard folder");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString shared = dir.path() + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString prefix = dir.path() + QLatin1Char('/') + QString::fromLatin1(row.prefix);
        const QString log = dir.path() + QStringLiteral("/ran.log");
        const QString canary = dir.path() + QStringLiteral("/canary.log");
        write(canary, {}, 0666);

        const QString command = row.npx ? QStringLiteral("npx") : QStringLiteral("kestrova-test-node-server");
        installNodeProgram(prefix, row.npx ? QStringLiteral("npm") : QStringLiteral("kestrova-test-node-server"), command, log);
        if (row.plantedIn != nullptr) {
            plantHelper(dir.path() + QLatin1Char('/') + QString::fromLatin1(row.plantedIn), canary);
        }
        const LanguageServerDescriptor server{QStringLiteral("test"),
                                              row.npx ? QStringLiteral("kestrova-test-absent-server") : command,
                                              {QStringLiteral("--stdio")},
                                              {EditorLanguageIdentifier::json},
                                              LanguageServerCWDPolicy::workspaceRoot,
                                              std::nullopt,
                                              row.npx ? std::optional<QString>(QStringLiteral("kestrova-test-package")) : std::nullopt,
                                              std::nullopt};
        const QString project = dir.path() + QStringLiteral("/project");
        ASSERT_TRUE(QDir().mkpath(project));
        const QByteArray cache = QFile::encodeName(dir.path() + QStringLiteral("/cache"));
        // The machine's own folders stand in for node's: a real npx there would be found, and fetch.
        const QString system = dir.path() + QStringLiteral("/system");
        ASSERT_TRUE(QDir().mkpath(system));
        ASSERT_EQ(::symlink("/usr/bin/node", QFile::encodeName(system + QStringLiteral("/node")).constData()), 0);
        const QString empty = dir.path() + QStringLiteral("/empty");
        ASSERT_TRUE(QDir().mkpath(empty));
        const LanguageServerSearchEnvironment environment =
            road == Road::userPath
            ? LanguageServerSearchEnvironment{prefix + QStringLiteral("/bin"), QStringLiteral("/nonexistent/xcrun"), cache, system}
            : LanguageServerSearchEnvironment{empty, QStringLiteral("/nonexistent/xcrun"), cache,
                                              prefix + QStringLiteral("/bin:") + system};
        const LSPProcessConfiguration configuration =
            resolveProcessConfigurationNow(server, QUrl::fromLocalFile(project), environment);
        const QString program = prefix + QStringLiteral("/bin/") + command;
        {
            const Started started = start(configuration);
            // A program started has asked for its helper once it notes that it ran.
            if (started.transport) {
                EXPECT_TRUE(waitUntil([&] { return readAll(log).contains(command.toUtf8() + " ran"); },
                                      std::chrono::seconds(60)));
            }
            if (row.trusted) {
                EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(program));
                EXPECT_TRUE(started.transport) << started.refusal.toStdString();
            } else {
                EXPECT_NE(configuration.executableURL, QUrl::fromLocalFile(program));
                EXPECT_FALSE(started.transport);
                EXPECT_TRUE(started.refusal.startsWith(QStringLiteral("did not run ") + program + QStringLiteral(": ")))
                    << started.refusal.toStdString();
                EXPECT_TRUE(started.refusal.contains(shared + QStringLiteral("/node_modules")))
                    << started.refusal.toStdString();
            }
        }
        EXPECT_EQ(readAll(canary), QByteArray());

        // The control: node run by hand on the same script loads what another user puts above it.
        if (!row.trusted) {
            if (row.plantedIn == nullptr) {
                plantHelper(shared, canary);
            }
            QProcess node;
            node.setStandardInputFile(QProcess::nullDevice());
            node.start(QStringLiteral("/usr/bin/node"), {QFileInfo(program).canonicalFilePath()});
            ASSERT_TRUE(node.waitForFinished(60000)) << node.readAllStandardError().toStdString();
            EXPECT_EQ(readAll(canary), QByteArray("canary ran\n"));
        }
    }
}

// What is judged as node's is what node runs: in the same prefix, below another user's node_modules,
// a native program npm installed (a copy of cat) is started, while a shell shim in the package that
// starts node on the script beside it is passed over.
TEST(NodeServerOnSearchPathIntegrationTest, ANativeProgramInANodeModulesTreeIsNotJudgedAsNodeCode)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "planting files as another user needs root, setpriv and node";
    }
    struct Row {
        const char* name;
        bool native;
    };
    for (const Row& row : {Row{"a native program", true}, Row{"a shell shim that starts node", false}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString shared = dir.path() + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString prefix = shared + QStringLiteral("/prefix");
        const QString canary = dir.path() + QStringLiteral("/canary.log");
        write(canary, {}, 0666);
        plantHelper(shared, canary);

        const QString command = QStringLiteral("kestrova-test-tool");
        const QString package = prefix + QStringLiteral("/lib/node_modules/kestrova-test-tool");
        write(package + QStringLiteral("/package.json"), "{\"name\": \"kestrova-test-tool\"}\n", 0644);
        const QString program = package + QStringLiteral("/bin/") + command;
        if (row.native) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
            ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/cat"), program));
            ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
        } else {
            write(package + QStringLiteral("/lib/tool.js"), "require('server-helper');\n", 0644);
            write(program, "#!/bin/sh\nexec node \"$(dirname \"$0\")/../lib/tool.js\" \"$@\"\n", 0755);
        }
        ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
        ASSERT_EQ(::symlink(QFile::encodeName(program).constData(), QFile::encodeName(prefix + QStringLiteral("/bin/") + command).constData()), 0);

        const LanguageServerDescriptor server{QStringLiteral("test"), command, {}, {EditorLanguageIdentifier::json},
                                              LanguageServerCWDPolicy::workspaceRoot, std::nullopt, std::nullopt,
                                              std::nullopt};
        const LanguageServerSearchEnvironment environment{prefix + QStringLiteral("/bin"), QStringLiteral("/nonexistent/xcrun"),
                                                          QFile::encodeName(dir.path() + QStringLiteral("/cache"))};
        const LSPProcessConfiguration configuration =
            resolveProcessConfigurationNow(server, QUrl::fromLocalFile(dir.path()), environment);
        const QString found = prefix + QStringLiteral("/bin/") + command;
        if (row.native) {
            EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(found));
            EXPECT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
        } else {
            EXPECT_NE(configuration.executableURL, QUrl::fromLocalFile(found));
            EXPECT_TRUE(configuration.refusal.startsWith(QStringLiteral("did not run ") + found + QStringLiteral(": ")))
                << configuration.refusal.toStdString();
        }
    }
}
