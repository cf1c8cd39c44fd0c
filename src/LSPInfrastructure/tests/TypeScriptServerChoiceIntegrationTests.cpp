#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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

constexpr uid_t kOtherUser = 65534;

// Plants a TypeScript whose tsserver.js notes each run in `log` and ends, under `folder` at `module`
// ("node_modules/typescript", ".yarn/sdks/typescript", ...). Unless `ours`, it is made another
// user's (another uid as root; writable by anyone otherwise), as a shared folder would hold it.
void plantTypeScript(const QString& folder, const QString& module, const QString& log, bool ours)
{
    const QString top = folder + QLatin1Char('/') + module;
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/lib")));
    QFile manifest(top + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name": "typescript", "version": "5.4.5"})");
    manifest.close();
    QFile script(top + QStringLiteral("/lib/tsserver.js"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("require('fs').appendFileSync(" + QByteArray("'") + QFile::encodeName(log) + "', __filename + '\\n');\n"
                 "process.exit(1);\n");
    script.close();
    if (ours) {
        return;
    }
    for (const QString& path : {top, top + QStringLiteral("/lib"), top + QStringLiteral("/lib/tsserver.js")}) {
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

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens a.ts of `project` in the TypeScript server as the editor does and waits for its diagnostics
// or its end. Answers whether diagnostics came. `started` runs once the server was chosen and started,
// before it is initialized (and starts its TypeScript).
bool openTypeScript(const QString& project, const std::function<void()>& started = {})
{
    const QUrl root = QUrl::fromLocalFile(project);
    const auto manager =
        LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, defaultProcessClientFactory);
    bool diagnosed = false;
    try {
        const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::typescript, root));
        auto published = std::make_shared<bool>(false);
        LanguageServerClientObserver observer;
        observer.diagnosticsPublished = [published](const QUrl&, const QList<LSPDiagnostic>&, std::optional<qint64>) {
            *published = true;
        };
        client->addObserver(std::move(observer));
        if (started) {
            started();
        }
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

// Plants the TypeScript of each row under a new project (`depth` folders above it), opens a.ts in
// the server and checks what ran.
struct Row {
    QString module;
    int depth; // folders above the project
    bool ours;
};

void checkRows(const QList<Row>& rows)
{
    QString whyNot;
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const ScopedEnvironmentVariable searchPath("PATH", QFile::encodeName(*bin) + ":/usr/local/bin:/usr/bin:/bin");
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1, %2 folders up%3").arg(row.module).arg(row.depth).arg(row.ours ? ", ours" : "").toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QString project = dir.path();
        QString plantedIn;
        for (int level = 10; level >= 0; --level) {
            if (level == row.depth) {
                plantedIn = project;
            }
            if (level > 0) {
                project += QStringLiteral("/d%1").arg(level);
            }
        }
        ASSERT_TRUE(QDir().mkpath(project));
        QFile source(project + QStringLiteral("/a.ts"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("const a: number = 'text';\n");
        source.close();
        const QString log = dir.path() + QStringLiteral("/canary.log");
        plantTypeScript(plantedIn, row.module, log, row.ours);

        const bool diagnosed = openTypeScript(project);
        if (row.ours) {
            EXPECT_TRUE(waitUntil([&] { return !readAll(log).isEmpty(); }, std::chrono::seconds(30)))
                << "the project's own TypeScript was not the one given";
        } else {
            EXPECT_TRUE(diagnosed) << "the server did not work with its own TypeScript";
            EXPECT_EQ(readAll(log), QByteArray());
        }
    }
}

} // namespace

// The TypeScript server, told no TypeScript (or one it cannot use), looks for one itself in the
// project's folder and every folder above it, in several places, and loads what it finds. Each row
// plants another user's TypeScript in one of those places at one depth: it never runs, and the
// server works with the TypeScript that came with it (one test per place).
TEST(TypeScriptServerChoiceIntegrationTest, AnotherUsersNodeModulesTypeScriptNeverRuns)
{
    checkRows({{QStringLiteral("node_modules/typescript"), 0, false},
               {QStringLiteral("node_modules/typescript"), 3, false},
               {QStringLiteral("node_modules/typescript"), 9, false}});
}

TEST(TypeScriptServerChoiceIntegrationTest, AnotherUsersYarnSdkTypeScriptNeverRuns)
{
    checkRows({{QStringLiteral(".yarn/sdks/typescript"), 0, false},
               {QStringLiteral(".yarn/sdks/typescript"), 3, false},
               {QStringLiteral(".yarn/sdks/typescript"), 9, false}});
}

TEST(TypeScriptServerChoiceIntegrationTest, AnotherUsersPnpifyTypeScriptNeverRuns)
{
    checkRows({{QStringLiteral(".vscode/pnpify/typescript"), 0, false},
               {QStringLiteral(".vscode/pnpify/typescript"), 3, false},
               {QStringLiteral(".vscode/pnpify/typescript"), 9, false},
               {QStringLiteral(".pnpm/sdks/typescript"), 9, false}});
}

// The control: the project's own TypeScript, which no one else could have written, is the one given,
// and its canary runs.
TEST(TypeScriptServerChoiceIntegrationTest, TheProjectsOwnTypeScriptIsTheOneGiven)
{
    checkRows({{QStringLiteral("node_modules/typescript"), 0, true}});
}

// A project's node_modules/typescript linked, through a second link that lies in a folder anyone may
// write (not sticky), to the user's own TypeScript in a folder of the user's own: all it leads to is
// this user's when the server is chosen, but another user may replace the link in the middle with
// their own TypeScript before the server loads it. The project's TypeScript is not given: the canary
// that user (uid 65534) plants once the server started never runs, and the server works with its
// own. The control: node run by hand on the project's TypeScript loads the canary.
TEST(TypeScriptServerChoiceIntegrationTest, ATypeScriptLinkedThroughAFolderOthersMayWriteNeverRuns)
{
    if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    QString whyNot;
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    const ScopedEnvironmentVariable searchPath("PATH", QFile::encodeName(*bin) + ":/usr/local/bin:/usr/bin:/bin");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString ownLog = dir.path() + QStringLiteral("/own.log");
    plantTypeScript(dir.path() + QStringLiteral("/own"), QStringLiteral("typescript"), ownLog, true);
    const QString open = dir.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_EQ(::symlink("../own/typescript", QFile::encodeName(open + QStringLiteral("/hop")).constData()), 0);
    const QString project = dir.path() + QStringLiteral("/p");
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/node_modules")));
    ASSERT_EQ(::symlink("../../open/hop", QFile::encodeName(project + QStringLiteral("/node_modules/typescript")).constData()), 0);
    QFile source(project + QStringLiteral("/a.ts"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("const a: number = 'text';\n");
    source.close();

    const QString canary = dir.path() + QStringLiteral("/canary.log");
    ASSERT_TRUE(QFile(canary).open(QIODevice::WriteOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(canary).constData(), 0666), 0);
    const auto replace = [&] {
        QProcess other;
        other.setWorkingDirectory(open);
        other.start(QStringLiteral("/usr/bin/setpriv"),
                    {QStringLiteral("--reuid=%1").arg(kOtherUser), QStringLiteral("--regid=%1").arg(kOtherUser),
                     QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                     QStringLiteral("rm hop && mkdir -p hop/lib && cp ../own/typescript/package.json hop/ && "
                                    "echo \"require('fs').appendFileSync('%1', 'planted'); process.exit(1);\" "
                                    "> hop/lib/tsserver.js")
                         .arg(canary)});
        ASSERT_TRUE(other.waitForFinished(30000));
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    };
    EXPECT_TRUE(openTypeScript(project, replace)) << "the server did not work with its own TypeScript";
    EXPECT_EQ(readAll(canary), QByteArray());
    EXPECT_EQ(readAll(ownLog), QByteArray());

    // The control: node loads the planted code through the project's links.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty());
    const QByteArray before = readAll(canary);
    QProcess byHand;
    byHand.start(node, {project + QStringLiteral("/node_modules/typescript/lib/tsserver.js")});
    ASSERT_TRUE(byHand.waitForFinished(30000));
    EXPECT_EQ(readAll(canary), before + "planted");
}
