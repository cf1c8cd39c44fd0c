#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv")) && QFile::exists(QStringLiteral("/usr/bin/node"));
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

// Another user makes a node_modules in `folder` holding the module npm asks for, which notes in
// `canary` that it was loaded.
void plantHelper(const QString& folder, const QString& canary)
{
    const QByteArray module = "require('fs').appendFileSync('" + QFile::encodeName(canary) + "', 'canary ran\\n');\n";
    QProcess planter;
    planter.start(QStringLiteral("/usr/bin/setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                   QStringLiteral("mkdir -p \"$1/node_modules/npm-helper\" && cat > \"$1/node_modules/npm-helper/index.js\""),
                   QStringLiteral("sh"), folder});
    ASSERT_TRUE(planter.waitForStarted());
    planter.write(module);
    planter.closeWriteChannel();
    ASSERT_TRUE(planter.waitForFinished(60000) && planter.exitCode() == 0) << planter.readAllStandardError().toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/node_modules/npm-helper/index.js")).constData(), &status), 0);
    ASSERT_EQ(status.st_uid, uid_t(65534));
}

// The server as the editor starts it from `configuration`, initialized for `project` with a
// JavaScript file open.
struct RunningServer {
    std::shared_ptr<StdioLSPTransport> transport;
    std::shared_ptr<JSONRPCLanguageServerClient> client;

    RunningServer(const LSPProcessConfiguration& configuration, const QString& project)
    {
        transport = std::make_shared<StdioLSPTransport>(configuration);
        client = JSONRPCLanguageServerClient::create(transport, 120'000'000'000, configuration.initializationOptions);
        client->setInitializeTimeoutNanoseconds(120'000'000'000);
        const QUrl root = QUrl::fromLocalFile(project);
        runTask(client->initialize(root));
        const LSPDocumentSyncService sync{client};
        runTask(sync.open(OpenFileBuffer(QUrl::fromLocalFile(project + QStringLiteral("/a.js")),
                                         EditorLanguageIdentifier::javascript, QStringLiteral("const a = 1;\n"), 1,
                                         EditorSelection())));
    }

    ~RunningServer()
    {
        try {
            runTask(client->shutdown());
        } catch (const std::exception&) {
        }
        transport->abandon();
    }
};

} // namespace

// The TypeScript server fetches type declarations with npm as soon as its TypeScript starts. npm is a
// script node runs, and node loads what it requires from every node_modules above npm's real place.
// Here the first npm on the search path lies in a prefix below a folder anyone may add names to (as
// /tmp), beside the node that runs the server (where the TypeScript, left to itself, takes npm from),
// and another user has put a node_modules above it, before the start or only after it. The server is
// told this user's own npm, later on the search path, and that one runs; nothing of the other user's
// does. The control: the same server, not told an npm, runs the other user's code.
TEST(TypeScriptTypingsNpmIntegrationTest, TheTypingsFetchRunsOnlyAnNpmWhoseNodeLoadsAreThisUsersOwn)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "planting files as another user needs root, setpriv and node";
    }
    QString whyNot;
    const std::optional<QString> servers = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!servers) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    struct Row {
        const char* name;
        bool plantedBeforeTheStart;
    };
    for (const Row& row : {Row{"another user's node_modules above npm's prefix", true},
                           Row{"no node_modules yet in the folder others may add names to", false}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString shared = dir.path() + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString log = dir.path() + QStringLiteral("/ran.log");
        const QString canary = dir.path() + QStringLiteral("/canary.log");
        write(log, {}, 0666);
        write(canary, {}, 0666);

        // The prefix: node, and npm beside it as npm installs itself.
        const QString prefix = shared + QStringLiteral("/prefix");
        ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/node"), prefix + QStringLiteral("/bin/node")));
        ASSERT_EQ(::chmod(QFile::encodeName(prefix + QStringLiteral("/bin/node")).constData(), 0755), 0);
        write(prefix + QStringLiteral("/lib/node_modules/npm/package.json"), "{\"name\": \"npm\", \"version\": \"1.0.0\"}\n", 0644);
        write(prefix + QStringLiteral("/lib/node_modules/npm/bin/npm-cli.js"),
              "#!/usr/bin/env node\ntry { require('npm-helper'); } catch (error) {}\n"
              "require('fs').appendFileSync('" + QFile::encodeName(log) + "', 'their npm ran\\n');\n",
              0755);
        ASSERT_EQ(::symlink("../lib/node_modules/npm/bin/npm-cli.js", QFile::encodeName(prefix + QStringLiteral("/bin/npm")).constData()), 0);
        // This user's own npm, later on the search path.
        const QString own = dir.path() + QStringLiteral("/own/bin");
        write(own + QStringLiteral("/npm"), "#!/bin/sh\necho \"own npm ran $*\" >> '" + QFile::encodeName(log) + "'\n", 0755);
        if (row.plantedBeforeTheStart) {
            ASSERT_NO_FATAL_FAILURE(plantHelper(shared, canary));
        }

        const QString project = dir.path() + QStringLiteral("/project");
        write(project + QStringLiteral("/a.js"), "const a = 1;\n", 0644);
        // The fetch goes to the user's cache folder: the test's own.
        const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
        const LanguageServerSearchEnvironment environment{
            *servers + QLatin1Char(':') + prefix + QStringLiteral("/bin:") + own, QStringLiteral("/nonexistent/xcrun"),
            QFile::encodeName(dir.path() + QStringLiteral("/cache")), prefix + QStringLiteral("/bin:/usr/bin:/bin")};
        LanguageServerDescriptor typescript;
        for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
            if (descriptor.id == QStringLiteral("typescript")) {
                typescript = descriptor;
            }
        }
        const LSPProcessConfiguration configuration =
            resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(project), environment);
        ASSERT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
        ASSERT_TRUE(configuration.initializationOptions.has_value());
        EXPECT_EQ(configuration.initializationOptions->value(QStringLiteral("npmLocation")),
                  LSPJSONValue::string(own + QStringLiteral("/npm")));
        {
            RunningServer server(configuration, project);
            EXPECT_TRUE(waitUntil([&] { return readAll(log).contains("own npm ran"); }, std::chrono::seconds(120)))
                << readAll(log).toStdString();
            if (!row.plantedBeforeTheStart) {
                ASSERT_NO_FATAL_FAILURE(plantHelper(shared, canary));
            }
        }
        EXPECT_FALSE(readAll(log).contains("their npm ran")) << readAll(log).toStdString();
        EXPECT_EQ(readAll(canary), QByteArray());

        // The control: told no npm, the same server takes the one beside its node, and node loads
        // what the other user put above it.
        LSPProcessConfiguration untold = configuration;
        untold.initializationOptions->remove(QStringLiteral("npmLocation"));
        {
            RunningServer server(untold, project);
            EXPECT_TRUE(waitUntil([&] { return readAll(canary).contains("canary ran"); }, std::chrono::seconds(120)))
                << "the control did not load the other user's module: the rows prove nothing";
        }
    }
}
