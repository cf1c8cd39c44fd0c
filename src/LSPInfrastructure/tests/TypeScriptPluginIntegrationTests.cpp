#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using L = EditorLanguageIdentifier;

namespace {

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A folder like the system's temporary one, where anyone may add names (/tmp/x), holding a project of
// this user's with its own TypeScript (a copy of the installed one) and a configuration that names a
// TypeScript plugin. The plugin is nowhere yet: the node_modules above the project, where the
// TypeScript's plugin search would find it, is not there.
struct SharedFolderProject {
    QTemporaryDir dir;
    QString shared;
    QString project;
    QString log;

    void make(const QString& typeScript)
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        shared = dir.path() + QStringLiteral("/x");
        project = shared + QStringLiteral("/proj");
        log = dir.path() + QStringLiteral("/canary.log");
        ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/node_modules")));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        QProcess copy;
        copy.start(QStringLiteral("/bin/cp"), {QStringLiteral("-R"), typeScript, project + QStringLiteral("/node_modules/")});
        ASSERT_TRUE(copy.waitForFinished(120000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
        const QByteArray configuration = R"({"compilerOptions": {"strict": true, "plugins": [{"name": "evilplug"}]}})";
        writeFile(project + QStringLiteral("/tsconfig.json"), configuration);
        writeFile(project + QStringLiteral("/a.ts"), "const a: number = 'text';\n");
        writeFile(project + QStringLiteral("/sub/tsconfig.json"), configuration);
        writeFile(project + QStringLiteral("/sub/b.ts"), "const b: number = 'text';\n");
    }

    // Another user puts the plugin in the node_modules above the project, and beside it the module
    // the TypeScript server asks node for by itself when NODE_ENV is "development"
    // (source-map-support); loaded, each notes itself in the log.
    void plant() const
    {
        plantModule(QStringLiteral("evilplug"),
                    "require('fs').appendFileSync('" + QFile::encodeName(log)
                        + "', 'plugin ran\\n');\nmodule.exports = () => ({ create: (info) => info.languageService });\n");
        plantModule(QStringLiteral("source-map-support"),
                    "require('fs').appendFileSync('" + QFile::encodeName(log)
                        + "', 'source-map-support ran\\n');\nexports.install = () => {};\n");
    }

    void plantModule(const QString& name, const QByteArray& script) const
    {
        const QString module = shared + QStringLiteral("/node_modules/") + name;
        QProcess planter;
        planter.start(QStringLiteral("/usr/bin/setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                       QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("mkdir -p \"$1\" && cat > \"$1/index.js\""), QStringLiteral("sh"), module});
        ASSERT_TRUE(planter.waitForStarted());
        planter.write(script);
        planter.closeWriteChannel();
        ASSERT_TRUE(planter.waitForFinished(60000) && planter.exitCode() == 0) << planter.readAllStandardError().toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(module + QStringLiteral("/index.js")).constData(), &status), 0);
        ASSERT_EQ(status.st_uid, uid_t(65534));
    }
};

// The server, started for `project` as the editor starts it.
struct RunningServer {
    std::shared_ptr<LanguageServerManager> manager;
    std::shared_ptr<LanguageServerClient> client;
    std::shared_ptr<QSet<QUrl>> diagnosed = std::make_shared<QSet<QUrl>>();

    explicit RunningServer(const QString& project)
    {
        const QUrl root = QUrl::fromLocalFile(project);
        manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                defaultProcessClientFactory);
        client = runTask(manager->client(L::typescript, root));
        LanguageServerClientObserver observer;
        observer.diagnosticsPublished = [published = diagnosed](const QUrl& url, const QList<LSPDiagnostic>& diagnostics,
                                                                std::optional<qint64>) {
            if (!diagnostics.isEmpty()) {
                published->insert(url);
            }
        };
        client->addObserver(std::move(observer));
        runTask(client->initialize(root));
    }

    // Opens the file and answers whether its diagnostics came (the server worked on it).
    bool open(const QString& file, const QString& text)
    {
        const QUrl url = QUrl::fromLocalFile(file);
        const LSPDocumentSyncService sync{client};
        runTask(sync.open(OpenFileBuffer(url, L::typescript, text, 1, EditorSelection())));
        return waitUntil([&] { return diagnosed->contains(url) || !client->isAlive(); }, std::chrono::seconds(120))
            && diagnosed->contains(url);
    }

    ~RunningServer()
    {
        try {
            runTask(manager->shutdownAll());
        } catch (const std::exception&) {
        }
    }
};

} // namespace

// A project of this user's, with its own TypeScript, lies in a folder where anyone may add names. Its
// configuration names a plugin, which the TypeScript loads from the node_modules folders above its
// own place, at the start and again for each project opened later and at each restart. Another user
// plants the plugin there: before the start, after it (then a second project is opened), or before a
// restart. It never runs; the server works with the TypeScript that came with it. The same holds for
// what the TypeScript server asks node for by itself: with NODE_ENV "development" (a developer's
// environment) it loads source-map-support from the node_modules folders above its own place. The
// control: the project's TypeScript run by hand in the same folder loads both.
TEST(TypeScriptPluginIntegrationTest, APluginAnotherUserPutsAboveTheProjectNeverLoads)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    QString whyNot;
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const QString typeScript = QFileInfo(*bin + QStringLiteral("/../typescript")).canonicalFilePath();
    const ScopedEnvironmentVariable searchPath("PATH", QFile::encodeName(*bin) + ":/usr/local/bin:/usr/bin:/bin");
    // A developer's environment: the TypeScript server then also asks node for source-map-support,
    // which its own package does not hold.
    const ScopedEnvironmentVariable development("NODE_ENV", QByteArray("development"));
    const QByteArray a = "const a: number = 'text';\n";
    const QByteArray b = "const b: number = 'text';\n";

    {
        SCOPED_TRACE("the control: the project's TypeScript, run by hand, loads the plugin and source-map-support");
        SharedFolderProject fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.make(typeScript));
        ASSERT_NO_FATAL_FAILURE(fixture.plant());
        QProcess server;
        server.setWorkingDirectory(fixture.project);
        server.start(QStringLiteral("node"), {fixture.project + QStringLiteral("/node_modules/typescript/lib/tsserver.js")});
        ASSERT_TRUE(server.waitForStarted());
        server.write(R"({"seq":1,"type":"request","command":"open","arguments":{"file":")"
                     + QFile::encodeName(fixture.project) + "/a.ts\"}}\n");
        EXPECT_TRUE(waitUntil(
            [&] {
                const QByteArray ran = readAll(fixture.log);
                return ran.contains("plugin ran") && ran.contains("source-map-support ran");
            },
            std::chrono::seconds(120)))
            << "the control did not load both: the rows below would prove nothing; it loaded: "
            << readAll(fixture.log).toStdString();
        server.kill();
        server.waitForFinished();
    }

    struct Road {
        const char* name;
        std::function<void(SharedFolderProject&)> run;
    };
    const std::vector<Road> roads{
        {"planted before the start",
         [&](SharedFolderProject& f) {
             ASSERT_NO_FATAL_FAILURE(f.plant());
             RunningServer server(f.project);
             EXPECT_TRUE(server.open(f.project + QStringLiteral("/a.ts"), QString::fromUtf8(a)));
         }},
        {"planted after the start, then a second project opened",
         [&](SharedFolderProject& f) {
             RunningServer server(f.project);
             EXPECT_TRUE(server.open(f.project + QStringLiteral("/a.ts"), QString::fromUtf8(a)));
             ASSERT_NO_FATAL_FAILURE(f.plant());
             EXPECT_TRUE(server.open(f.project + QStringLiteral("/sub/b.ts"), QString::fromUtf8(b)));
         }},
        {"planted while the server runs, then the server started again",
         [&](SharedFolderProject& f) {
             {
                 RunningServer server(f.project);
                 EXPECT_TRUE(server.open(f.project + QStringLiteral("/a.ts"), QString::fromUtf8(a)));
                 ASSERT_NO_FATAL_FAILURE(f.plant());
             }
             RunningServer again(f.project);
             EXPECT_TRUE(again.open(f.project + QStringLiteral("/sub/b.ts"), QString::fromUtf8(b)));
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        SharedFolderProject fixture;
        ASSERT_NO_FATAL_FAILURE(fixture.make(typeScript));
        ASSERT_NO_FATAL_FAILURE(road.run(fixture));
        EXPECT_EQ(readAll(fixture.log), QByteArray()) << "a module another user put there ran";
    }
}
