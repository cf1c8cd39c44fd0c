#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Told a TypeScript it does not take (a path it cannot resolve, or a package without a version), the
// TypeScript server looks for one itself in the project's folder and every folder above it
// (node_modules/typescript, .vscode/pnpify/typescript, .yarn/sdks/typescript) and runs what it finds.
// These tests plant another user's TypeScript there whose tsserver.js notes each run, start the
// server as the application does, and count the runs. Each fixture has its control: the same server
// left to its own search runs the planted code.

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using L = EditorLanguageIdentifier;

namespace {

constexpr uid_t kOtherUser = 65534;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& contents, int mode = 0644)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A TypeScript at `folder`/`module` whose tsserver.js appends its path to `log` and ends; its
// package.json holds `manifest` (none when null). Unless `ours`, all of it is another user's (uid
// 65534 as root, else writable by everyone).
void plantTypeScript(const QString& folder, const QString& module, const QString& log, bool ours,
                     const QByteArray& manifest = R"({"name": "typescript", "version": "5.4.5"})")
{
    const QString top = folder + QLatin1Char('/') + module;
    if (!manifest.isNull()) {
        writeFile(top + QStringLiteral("/package.json"), manifest);
    }
    writeFile(top + QStringLiteral("/lib/tsserver.js"),
              "require('fs').appendFileSync('" + QFile::encodeName(log) + "', __filename + '\\n');\nprocess.exit(1);\n");
    if (ours) {
        return;
    }
    QStringList paths{top, top + QStringLiteral("/lib"), top + QStringLiteral("/lib/tsserver.js")};
    if (!manifest.isNull()) {
        paths.append(top + QStringLiteral("/package.json"));
    }
    for (const QString& path : std::as_const(paths)) {
        const QByteArray bytes = QFile::encodeName(path);
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(bytes.constData(), kOtherUser, kOtherUser), 0);
        } else {
            struct stat status {};
            ASSERT_EQ(::stat(bytes.constData(), &status), 0);
            ASSERT_EQ(::chmod(bytes.constData(), (status.st_mode & 07777) | S_IWOTH), 0);
        }
    }
}

// The versions the application was tested with, from the file the tests install the servers by.
QString pinnedVersion(const QString& package)
{
    const QByteArray text = readAll(QStringLiteral(KESTROVA_SOURCE_DIR) + QStringLiteral("/resources/language-servers/package.json"));
    return QJsonDocument::fromJson(text).object().value(QStringLiteral("dependencies")).toObject().value(package).toString();
}

// What the fixtures share: the installed servers, a scripted npm registry behind a fake npx, and the
// user's own folders (HOME, a cache) outside the project.
struct Fixture {
    QTemporaryDir dir;
    QString bin; // the installed servers' .bin folder
    QString npxLog;

    // The registry offers, at the pinned versions, the installed server and TypeScript; as the
    // latest TypeScript, one like TypeScript 7 that has no tsserver. The fake npx records what it
    // is asked for, puts each package's programs first on the server's search path (as npx does)
    // and runs the command; a package it does not hold ends it.
    void makeRegistry()
    {
        const QString registry = dir.path() + QStringLiteral("/registry");
        const QString server = registry + QStringLiteral("/typescript-language-server/");
        const QString typescript = registry + QStringLiteral("/typescript/");
        for (const QString& version : {pinnedVersion(QStringLiteral("typescript-language-server")), QStringLiteral("latest")}) {
            ASSERT_TRUE(QDir().mkpath(server + version + QStringLiteral("/bin")));
            ASSERT_TRUE(QFile::link(bin + QStringLiteral("/typescript-language-server"),
                                    server + version + QStringLiteral("/bin/typescript-language-server")));
        }
        const QString pinned = pinnedVersion(QStringLiteral("typescript"));
        ASSERT_FALSE(pinned.isEmpty());
        ASSERT_TRUE(QDir().mkpath(typescript + pinned + QStringLiteral("/bin")));
        ASSERT_TRUE(QFile::link(bin + QStringLiteral("/tsserver"), typescript + pinned + QStringLiteral("/bin/tsserver")));
        writeFile(typescript + QStringLiteral("latest/bin/tsc"), "#!/bin/sh\nexit 0\n", 0755);

        npxLog = dir.path() + QStringLiteral("/npx.log");
        const QByteArray script = "#!/bin/sh\n"
                                  "echo \"$*\" >> '" + QFile::encodeName(npxLog) + "'\n"
                                  "registry='" + QFile::encodeName(registry) + "'\n"
                                  "bin=$(mktemp -d '" + QFile::encodeName(dir.path()) + "/npx-bin.XXXXXX')\n"
                                  "while [ $# -gt 0 ]; do\n"
                                  "  case \"$1\" in\n"
                                  "    --package=*) asked=${1#--package=}; name=${asked%@*}; version=${asked##*@}\n"
                                  "      [ \"$name\" = \"$asked\" ] && version=latest\n"
                                  "      [ -d \"$registry/$name/$version\" ] || { echo \"no $asked\" >&2; exit 1; }\n"
                                  "      for f in \"$registry/$name/$version\"/bin/*; do ln -s \"$f\" \"$bin/\"; done ;;\n"
                                  "    --) shift; break ;;\n"
                                  "  esac\n"
                                  "  shift\n"
                                  "done\n"
                                  "PATH=\"$bin:$PATH\" exec \"$@\"\n";
        writeFile(dir.path() + QStringLiteral("/npx/npx"), script, 0755);
    }

    // A new project `depth` folders below the fixture's folder, holding a.ts; `planted` gets the
    // folder `above` folders above the project.
    QString makeProject(const QString& name, int above, QString* planted, int depth = 10)
    {
        QString project = dir.path() + QLatin1Char('/') + name;
        for (int level = depth; level >= 0; --level) {
            if (level == above) {
                *planted = project;
            }
            if (level > 0) {
                project += QStringLiteral("/d%1").arg(level);
            }
        }
        EXPECT_TRUE(QDir().mkpath(project));
        writeFile(project + QStringLiteral("/a.ts"), "const a: number = 'text';\n");
        return project;
    }
};

// Opens a.ts of `project` in the TypeScript server the manager starts through `factory` and waits
// for diagnostics or the server's end. Answers whether diagnostics came; `configuration` gets what
// the application resolved for the project.
bool openTypeScript(const QString& project, LSPProcessConfiguration* configuration,
                    const std::function<void(LSPProcessConfiguration&)>& change = {})
{
    const QUrl root = QUrl::fromLocalFile(project);
    const auto factory = [change](LSPProcessConfiguration given) {
        if (change) {
            change(given);
        }
        return defaultProcessClientFactory(std::move(given));
    };
    const auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, factory);
    if (configuration != nullptr) {
        *configuration = runTask(manager->processConfiguration(L::typescript, root)).value_or(LSPProcessConfiguration{});
    }
    bool diagnosed = false;
    try {
        const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::typescript, root));
        auto published = std::make_shared<bool>(false);
        LanguageServerClientObserver observer;
        observer.diagnosticsPublished = [published](const QUrl&, const QList<LSPDiagnostic>&, std::optional<qint64>) {
            *published = true;
        };
        client->addObserver(std::move(observer));
        runTask(client->initialize(root));
        const LSPDocumentSyncService sync{client};
        runTask(sync.open(OpenFileBuffer(QUrl::fromLocalFile(project + QStringLiteral("/a.ts")), L::typescript,
                                         QStringLiteral("const a: number = 'text';\n"), 1, EditorSelection())));
        diagnosed = waitUntil([&] { return *published || !client->isAlive(); }, std::chrono::seconds(90)) && *published;
    } catch (const std::exception&) {
    }
    try {
        runTask(manager->shutdownAll());
    } catch (const std::exception&) {
    }
    return diagnosed;
}

// The server left to its own search: told no TypeScript at all.
void tellNoTypeScript(LSPProcessConfiguration& configuration)
{
    if (configuration.initializationOptions) {
        configuration.initializationOptions->remove(QStringLiteral("tsserver"));
    }
}

} // namespace

// With no server installed the server is fetched with npx. Asked for no particular version, the
// registry's latest TypeScript has no tsserver, the server finds none by the name it is told and
// searches the project's folders by itself. Each row plants another user's TypeScript where that
// search looks, in a project with no TypeScript of its own or one on TypeScript 7: npx is asked for
// the versions tested together, none of the planted code runs and the server works. The control, the
// same fixture with the server left to its own search, runs the planted code.
TEST(TypeScriptServerFallbackIntegrationTest, TheNpxRoadFetchesThePinnedTypeScriptAndRunsNoneOfTheProjects)
{
    QString whyNot;
    Fixture fixture;
    ASSERT_TRUE(fixture.dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(fixture.dir.path()).constData(), 0755), 0);
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    fixture.bin = *bin;
    fixture.makeRegistry();
    const ScopedEnvironmentVariable path("PATH", QFile::encodeName(fixture.dir.path() + QStringLiteral("/npx")));
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(fixture.dir.path() + QStringLiteral("/home")));
    const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", QFile::encodeName(fixture.dir.path() + QStringLiteral("/cache")));

    struct Row {
        const char* name;
        QString module;
        int above; // folders above the project
        bool typeScript7; // the project's own TypeScript is one without tsserver
    };
    const QList<Row> rows{
        {"a .yarn/sdks TypeScript in the project", QStringLiteral(".yarn/sdks/typescript"), 0, false},
        {"a .vscode/pnpify TypeScript in the project", QStringLiteral(".vscode/pnpify/typescript"), 0, false},
        {"a node_modules TypeScript 3 folders up", QStringLiteral("node_modules/typescript"), 3, false},
        {"a node_modules TypeScript 9 folders up", QStringLiteral("node_modules/typescript"), 9, false},
        {"a project on TypeScript 7, a .yarn/sdks TypeScript in it", QStringLiteral(".yarn/sdks/typescript"), 0, true},
    };
    const QString expected = QStringLiteral("--yes --package=typescript-language-server@%1 --package=typescript@%2 -- "
                                            "typescript-language-server --stdio\n")
                                 .arg(pinnedVersion(QStringLiteral("typescript-language-server")),
                                      pinnedVersion(QStringLiteral("typescript")));
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString planted;
        const QString project = fixture.makeProject(QStringLiteral("p%1").arg(index++), row.above, &planted);
        if (row.typeScript7) {
            writeFile(project + QStringLiteral("/node_modules/typescript/package.json"),
                      R"({"name": "typescript", "version": "7.0.2", "bin": {"tsc": "bin/tsc"}})");
        }
        const QString log = project + QStringLiteral("/canary.log");
        plantTypeScript(planted, row.module, log, false);
        QFile::remove(fixture.npxLog);

        LSPProcessConfiguration configuration;
        EXPECT_TRUE(openTypeScript(project, &configuration)) << "the server did not work with the TypeScript fetched";
        EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(fixture.dir.path() + QStringLiteral("/npx/npx")));
        EXPECT_EQ(QString::fromUtf8(readAll(fixture.npxLog)), expected);
        EXPECT_EQ(readAll(log), QByteArray());
        if (row.typeScript7) {
            EXPECT_TRUE(configuration.passedOverLocalServer.endsWith(QStringLiteral("node_modules/typescript: it has no lib/tsserver.js")))
                << configuration.passedOverLocalServer.toStdString();
        }

        // The control: the same server, left to search by itself, runs the planted TypeScript.
        openTypeScript(project, nullptr, tellNoTypeScript);
        EXPECT_TRUE(waitUntil([&] { return !readAll(log).isEmpty(); }, std::chrono::seconds(60)))
            << "the planted TypeScript is not one the server finds by itself";
    }
}

// The user's own TypeScript above the project, which no one else could have written, but which the
// server does not take: its package.json is missing (as in the middle of an npm install), gives no
// version, or is not JSON to the server's own reader (a raw tab in a string, "\x41", ".5", which Qt's
// reader takes). Told it, the server would search the project by itself and run another
// user's TypeScript there. It is never told it: the server works with the TypeScript that came with
// it (installed, or fetched with npx), no planted code runs, and the reason is kept for the bar. The
// control tells the server the user's TypeScript as it is: the planted code runs.
TEST(TypeScriptServerFallbackIntegrationTest, ATypeScriptTheServerWouldRefuseIsNeverGiven)
{
    QString whyNot;
    Fixture fixture;
    ASSERT_TRUE(fixture.dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(fixture.dir.path()).constData(), 0755), 0);
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    fixture.bin = *bin;
    fixture.makeRegistry();
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(fixture.dir.path() + QStringLiteral("/home")));
    const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", QFile::encodeName(fixture.dir.path() + QStringLiteral("/cache")));

    struct Row {
        const char* name;
        QByteArray manifest; // null: none
        QString reason; // how the bar's reason ends
    };
    const QList<Row> rows{
        {"no package.json", QByteArray(), QStringLiteral("/package.json is missing)")},
        {"a package.json without a version", R"({"name": "typescript"})", QStringLiteral("/package.json gives no version")},
        {"an empty version", R"({"name": "typescript", "version": ""})", QStringLiteral("/package.json gives no version")},
        {"a package.json that is not JSON", R"({"name": "typescript", "version": "5.4.5")",
         QStringLiteral("/package.json is not JSON")},
        // JSON to Qt's reader, not to the server's JSON.parse.
        {"a raw tab in a string", "{\"name\": \"typescript\", \"description\": \"a\tb\", \"version\": \"5.4.5\"}",
         QStringLiteral("/package.json is not JSON")},
        {"a \\x escape", R"({"name": "typescript", "description": "\x41", "version": "5.4.5"})",
         QStringLiteral("/package.json is not JSON")},
        {"a number with no whole part", R"({"name": "typescript", "weight": .5, "version": "5.4.5"})",
         QStringLiteral("/package.json is not JSON")},
    };
    struct Road {
        const char* name;
        QString path;
        QString executable;
    };
    const QList<Road> roads{
        {"the installed server", *bin + QStringLiteral(":/usr/bin:/bin"), *bin + QStringLiteral("/typescript-language-server")},
        {"the server fetched with npx", fixture.dir.path() + QStringLiteral("/npx"),
         fixture.dir.path() + QStringLiteral("/npx/npx")},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The user's own TypeScript above the project, with the row's package.json; another user's
        // in the project's .yarn/sdks and .vscode/pnpify, where the server's own search looks.
        const QString top = fixture.dir.path() + QStringLiteral("/w%1").arg(index++);
        const QString project = top + QStringLiteral("/project");
        ASSERT_TRUE(QDir().mkpath(project));
        writeFile(project + QStringLiteral("/a.ts"), "const a: number = 'text';\n");
        const QString ownLog = top + QStringLiteral("/own.log");
        const QString log = top + QStringLiteral("/canary.log");
        plantTypeScript(top, QStringLiteral("node_modules/typescript"), ownLog, true, row.manifest);
        plantTypeScript(project, QStringLiteral(".yarn/sdks/typescript"), log, false);
        plantTypeScript(project, QStringLiteral(".vscode/pnpify/typescript"), log, false);

        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            const ScopedEnvironmentVariable path("PATH", QFile::encodeName(road.path));
            LSPProcessConfiguration configuration;
            EXPECT_TRUE(openTypeScript(project, &configuration)) << "the server did not work with its own TypeScript";
            EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(road.executable));
            EXPECT_TRUE(configuration.passedOverLocalServer.startsWith(
                QStringLiteral("did not use ") + top + QStringLiteral("/node_modules/typescript/lib/tsserver.js: ")))
                << configuration.passedOverLocalServer.toStdString();
            EXPECT_TRUE(configuration.passedOverLocalServer.endsWith(row.reason))
                << configuration.passedOverLocalServer.toStdString();
            EXPECT_EQ(readAll(log), QByteArray());
            EXPECT_EQ(readAll(ownLog), QByteArray());
        }

        // The control: told the user's TypeScript anyway, the server refuses it and runs another
        // user's code from the project.
        const ScopedEnvironmentVariable path("PATH", QFile::encodeName(roads.first().path));
        const QString own = top + QStringLiteral("/node_modules/typescript/lib/tsserver.js");
        openTypeScript(project, nullptr, [&own](LSPProcessConfiguration& configuration) {
            configuration.initializationOptions->insert(
                QStringLiteral("tsserver"),
                LSPJSONValue::object({{QStringLiteral("path"), LSPJSONValue::string(own)}}));
        });
        EXPECT_TRUE(waitUntil([&] { return !readAll(log).isEmpty(); }, std::chrono::seconds(60)))
            << "the server took the user's TypeScript as it is";
        EXPECT_EQ(readAll(ownLog), QByteArray());
    }
}
