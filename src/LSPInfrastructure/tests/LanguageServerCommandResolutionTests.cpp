#include "TestSupport/QtPrinters.h"
#include "TestSupport/AccountGroups.h"
#include "TestSupport/FileTree.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "LSPInfrastructure/NodeLoadTrust.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QJsonObject>
#include <QJsonParseError>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

using L = EditorLanguageIdentifier;

// A temporary tree into which tests put fake executables and scripts.
class Tree {
public:
    Tree() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative = {}) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
    }
    QUrl url(const QString& relative = {}) const { return QUrl::fromLocalFile(path(relative)); }

    QString file(const QString& relative, const QByteArray& contents = "#!/bin/sh\n", bool executable = true) const
    {
        const QString full = path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) {
            permissions |= QFile::ExeOwner;
        }
        file.setPermissions(permissions);
        return full;
    }
    QString folder(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }

private:
    QTemporaryDir m_dir;
};

LanguageServerDescriptor defaultDescriptor(const QString& id)
{
    for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
        if (descriptor.id == id) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no default descriptor " << id.toStdString();
    return {};
}

// A cache folder of the tests' own, where npx gets its fetch folder.
const QByteArray& testCacheFolder()
{
    static QTemporaryDir* cache = new QTemporaryDir;
    static const QByteArray path = QFile::encodeName(cache->path());
    return path;
}

QString fetchFolderIn(const QByteArray& cache)
{
    return QFile::decodeName(cache) + QStringLiteral("/kestrova/language-servers");
}

// A search along these folders alone: no standard folder, where the machine's own programs would be found.
LanguageServerSearchEnvironment searchIn(const QStringList& folders, QString toolFinder = QStringLiteral("/nonexistent/xcrun"))
{
    return LanguageServerSearchEnvironment{folders.join(QLatin1Char(':')), std::move(toolFinder), testCacheFolder(), QString()};
}

// What the TypeScript server is told when no npm is on the search path: fetch no type declarations.
const std::pair<QString, LSPJSONValue> kNoTypingsFetch{QStringLiteral("disableAutomaticTypingAcquisition"),
                                                       LSPJSONValue::boolean(true)};

} // namespace

TEST(LanguageServerCommandResolutionTest, ProjectLocalServerInAnAncestorRunsInThatFolder)
{
    Tree tree;
    const QString server = tree.file(QStringLiteral("project/node_modules/.bin/typescript-language-server"));
    const QString root = tree.folder(QStringLiteral("project/packages/web app"));
    const QString bin = tree.folder(QStringLiteral("bin"));
    tree.file(QStringLiteral("bin/typescript-language-server")); // on the search path, but the local one wins

    const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
        defaultDescriptor(QStringLiteral("typescript")), QUrl::fromLocalFile(root), searchIn({bin}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(server));
    EXPECT_EQ(configuration.arguments, QStringList{QStringLiteral("--stdio")});
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(tree.path(QStringLiteral("project"))));
    EXPECT_FALSE(configuration.initializationOptions.has_value());
}

TEST(LanguageServerCommandResolutionTest, UpwardWalkVisitsAtMostEightFolders)
{
    Tree tree;
    // The root is eight levels below "top": "top" is the ninth folder of the walk, "l1" the eighth.
    const QString root = tree.folder(QStringLiteral("top/l1/l2/l3/l4/l5/l6/l7/root"));
    const QString emptyBin = tree.folder(QStringLiteral("empty"));
    tree.file(QStringLiteral("top/node_modules/.bin/typescript-language-server"));
    const LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    LSPProcessConfiguration configuration =
        resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(root), searchIn({emptyBin}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
    // Not found: fetched with npx, which runs in the fetch folder.
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder())));

    const QString eighth = tree.file(QStringLiteral("top/l1/node_modules/.bin/typescript-language-server"));
    configuration = resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(root), searchIn({emptyBin}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(eighth));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(tree.path(QStringLiteral("top/l1"))));
}

TEST(LanguageServerCommandResolutionTest, OnlyExecutableRegularFilesCount)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("root"));
    tree.file(QStringLiteral("root/node_modules/.bin/typescript-language-server"), "#!/bin/sh\n", false);
    tree.folder(QStringLiteral("a/clangd")); // a searchable folder of the same name is no executable
    const QString real = tree.file(QStringLiteral("b/clangd"));

    EXPECT_FALSE(isExecutableFile(tree.path(QStringLiteral("a/clangd"))));
    EXPECT_FALSE(isExecutableFile(tree.path(QStringLiteral("missing"))));
    EXPECT_TRUE(isExecutableFile(real));
    EXPECT_EQ(findExecutable(QStringLiteral("clangd"), searchIn({tree.path(QStringLiteral("a")), tree.path(QStringLiteral("b"))})),
              real);

    const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
        defaultDescriptor(QStringLiteral("typescript")), QUrl::fromLocalFile(root), searchIn({tree.path(QStringLiteral("a"))}));
    EXPECT_NE(configuration.executableURL.toLocalFile(), tree.path(QStringLiteral("root/node_modules/.bin/typescript-language-server")));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder())));
}

TEST(LanguageServerCommandResolutionTest, SearchPathSegmentsAreTriedInOrder)
{
    Tree tree;
    const QString first = tree.file(QStringLiteral("first/tool"));
    const QString second = tree.file(QStringLiteral("second dir/tool"));
    const QString firstDir = tree.path(QStringLiteral("first"));
    const QString secondDir = tree.path(QStringLiteral("second dir"));

    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({firstDir, secondDir})), first);
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({secondDir, firstDir})), second);
    // Empty segments are skipped; a trailing slash gives no double slash.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({QString(), secondDir + QLatin1Char('/'), QString()})), second);
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({QString(), QString()})), std::nullopt);
    EXPECT_EQ(findExecutable(QStringLiteral("no-such-tool"), searchIn({firstDir})), std::nullopt);

    // No PATH at all: the standard folders, where the system's own shell lives.
    const LanguageServerSearchEnvironment noPath{std::nullopt, QStringLiteral("/nonexistent/xcrun")};
    const std::optional<QString> sh = findExecutable(QStringLiteral("sh"), noPath);
    ASSERT_TRUE(sh.has_value());
    EXPECT_TRUE(*sh == QStringLiteral("/usr/local/bin/sh") || *sh == QStringLiteral("/usr/bin/sh")
                || *sh == QStringLiteral("/bin/sh"))
        << sh->toStdString();

    // The standard folders are searched after the user's own, which keep their order; and the search
    // path the server gets holds the same folders, the standard ones first.
    const QString only = tree.file(QStringLiteral("standard/only-standard"));
    const LanguageServerSearchEnvironment both{secondDir, QStringLiteral("/nonexistent/xcrun"), QByteArray(),
                                               firstDir + QStringLiteral(":") + tree.path(QStringLiteral("standard"))};
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), both), second);
    EXPECT_EQ(findExecutable(QStringLiteral("only-standard"), both), only);
    EXPECT_EQ(resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("clangd")), tree.url(), both).searchPath,
              firstDir + QStringLiteral(":") + tree.path(QStringLiteral("standard")) + QStringLiteral(":") + secondDir);
}

TEST(LanguageServerCommandResolutionTest, NpmServersFallBackToNpxAndOthersToEnv)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("root"));
    const QString emptyBin = tree.folder(QStringLiteral("empty"));
    const QString npx = tree.file(QStringLiteral("tools/npx"));
    const QString toolsBin = tree.path(QStringLiteral("tools"));
    const QUrl rootURL = QUrl::fromLocalFile(root);
    const QUrl env = QUrl::fromLocalFile(QStringLiteral("/usr/bin/env"));

    struct Case {
        QString id;
        QStringList arguments;
    };
    const std::vector<Case> viaNpx{
        // With no TypeScript of the project's to give it, the server's own is fetched with it.
        {QStringLiteral("typescript"),
         {"--yes", "--package=typescript-language-server", "--package=typescript", "--", "typescript-language-server",
          "--stdio"}},
        {QStringLiteral("json"),
         {"--yes", "--package=vscode-langservers-extracted", "--", "vscode-json-language-server", "--stdio"}},
        {QStringLiteral("python"), {"--yes", "--package=pyright", "--", "pyright-langserver", "--stdio"}},
        {QStringLiteral("css"),
         {"--yes", "--package=vscode-langservers-extracted", "--", "vscode-css-language-server", "--stdio"}},
        {QStringLiteral("html"),
         {"--yes", "--package=vscode-langservers-extracted", "--", "vscode-html-language-server", "--stdio"}},
    };
    for (const Case& c : viaNpx) {
        const LanguageServerDescriptor descriptor = defaultDescriptor(c.id);
        LSPProcessConfiguration configuration = resolveProcessConfigurationNow(descriptor, rootURL, searchIn({toolsBin}));
        EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(npx)) << c.id.toStdString();
        EXPECT_EQ(configuration.arguments, c.arguments) << c.id.toStdString();
        // Never the project: npx would take its node_modules and .npmrc for its own.
        EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder()))) << c.id.toStdString();
        EXPECT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();

        configuration = resolveProcessConfigurationNow(descriptor, rootURL, searchIn({emptyBin}));
        EXPECT_EQ(configuration.executableURL, env) << c.id.toStdString();
        EXPECT_EQ(configuration.arguments, QStringList{QStringLiteral("npx")} + c.arguments) << c.id.toStdString();
    }

    const std::vector<Case> viaEnv{
        {QStringLiteral("clangd"), {"clangd"}},
        {QStringLiteral("csharp"), {"csharp-ls", "--stdio"}},
        {QStringLiteral("swift"), {"sourcekit-lsp"}},
    };
    for (const Case& c : viaEnv) {
        const LSPProcessConfiguration configuration =
            resolveProcessConfigurationNow(defaultDescriptor(c.id), rootURL, searchIn({toolsBin}));
        EXPECT_EQ(configuration.executableURL, env) << c.id.toStdString();
        EXPECT_EQ(configuration.arguments, c.arguments) << c.id.toStdString();
        EXPECT_FALSE(configuration.initializationOptions.has_value()) << c.id.toStdString();
    }

    // A project-local python server is not consulted: its policy is the workspace root.
    tree.file(QStringLiteral("root/node_modules/.bin/pyright-langserver"));
    EXPECT_EQ(resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("python")), rootURL, searchIn({toolsBin}))
                  .executableURL,
              QUrl::fromLocalFile(npx));

    // A package named like its command still names the command after "--": npx would otherwise take
    // the server's own options for its own.
    LanguageServerDescriptor same = defaultDescriptor(QStringLiteral("python"));
    same.npmPackage = same.command;
    EXPECT_EQ(resolveProcessConfigurationNow(same, rootURL, searchIn({toolsBin})).arguments,
              (QStringList{"--yes", "--package=pyright-langserver", "--", "pyright-langserver", "--stdio"}));

    // Installed on the search path: run directly with the descriptor's arguments.
    const QString installed = tree.file(QStringLiteral("tools/pyright-langserver"));
    const LSPProcessConfiguration direct =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("python")), rootURL, searchIn({toolsBin}));
    EXPECT_EQ(direct.executableURL, QUrl::fromLocalFile(installed));
    EXPECT_EQ(direct.arguments, QStringList{QStringLiteral("--stdio")});
}

TEST(LanguageServerCommandResolutionTest, InheritRunsInTheWorkspaceRoot)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("root"));
    tree.file(QStringLiteral("node_modules/.bin/clangd"));
    LanguageServerDescriptor descriptor = defaultDescriptor(QStringLiteral("clangd"));
    descriptor.cwdPolicy = LanguageServerCWDPolicy::inherit;
    const LSPProcessConfiguration configuration =
        resolveProcessConfigurationNow(descriptor, QUrl::fromLocalFile(root), searchIn({tree.folder(QStringLiteral("e"))}));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(root));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
}

TEST(LanguageServerCommandResolutionTest, InitializationOptionsCarryStringsAndTheTsserverScript)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("mono/apps/site"));
    const QString script = tree.file(QStringLiteral("mono/node_modules/typescript/lib/tsserver.js"), "//", false);
    const QString npx = tree.file(QStringLiteral("tools/npx"));

    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));
    const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
        typescript, QUrl::fromLocalFile(root), searchIn({tree.path(QStringLiteral("tools"))}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(npx));
    const LSPJSONObject expected{
        {QStringLiteral("tsserver"), LSPJSONValue::object({{QStringLiteral("path"), LSPJSONValue::string(script)}})}};
    LSPJSONObject told = expected;
    told.insert(kNoTypingsFetch.first, kNoTypingsFetch.second);
    EXPECT_EQ(configuration.initializationOptions, told);

    typescript.initializationOptions =
        QMap<QString, QString>{{QStringLiteral("tsserver"), QStringLiteral("replaced")}, {QStringLiteral("a"), QStringLiteral("1")}};
    LSPJSONObject merged = expected;
    merged.insert(QStringLiteral("a"), LSPJSONValue::string(QStringLiteral("1")));
    EXPECT_EQ(makeInitializationOptions(typescript, QUrl::fromLocalFile(root)), merged);

    // Only the "typescript" server gets the script; other options are JSON strings; empty is absent.
    LanguageServerDescriptor python = defaultDescriptor(QStringLiteral("python"));
    EXPECT_FALSE(makeInitializationOptions(python, QUrl::fromLocalFile(root)).has_value());
    python.initializationOptions = QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("v")}};
    EXPECT_EQ(makeInitializationOptions(python, QUrl::fromLocalFile(root)),
              (LSPJSONObject{{QStringLiteral("k"), LSPJSONValue::string(QStringLiteral("v"))}}));
    python.initializationOptions = QMap<QString, QString>{};
    EXPECT_FALSE(makeInitializationOptions(python, QUrl::fromLocalFile(root)).has_value());
}

TEST(LanguageServerCommandResolutionTest, TheTsserverPathReachesTheServerAsTheFilesExactName)
{
    Tree tree;
    const QByteArray base = QFile::encodeName(tree.path());
    const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
    const auto makeFile = [](const QByteArray& path) {
        for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
            ::mkdir(path.left(slash).constData(), 0700);
        }
        QFile file;
        ASSERT_TRUE(file.open(std::fopen(path.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
    };
    const QByteArray script = "/node_modules/typescript/lib/tsserver.js";
    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    // Names JSON must escape, and names beyond ASCII: the text the server reads back is the file's name.
    const QList<QByteArray> names = {"caf\xc3\xa9 \xf0\x9f\x98\x80", "quote\"back\\slash", "line\nbreak\ttab",
                                     "esc\x1b[31m", "-dash", "nonchar\xef\xbf\xbf"};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        makeFile(base + '/' + name + script);
        const QByteArray root = base + '/' + name + "/apps/site";
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(root)));
        const std::optional<LSPJSONObject> options =
            makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL());
        ASSERT_TRUE(options);
        const QByteArray message = QJsonDocument(foundationObject(*options)).toJson(QJsonDocument::Compact);
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(message, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << message.toStdString();
        const QByteArray received = parsed.object()["tsserver"].toObject()["path"].toString().toUtf8();
        EXPECT_EQ(received.toHex(), (base + '/' + name + script).toHex());
    }

    // A name that is not UTF-8 cannot be said in JSON text; the text with its byte replaced names
    // another folder's script, which the server must not be sent to.
    makeFile(base + "/mono\xff" + script);
    makeFile(base + "/mono\xef\xbf\xbd" + script);
    const QByteArray root = base + "/mono\xff/apps";
    ASSERT_EQ(::mkdir(root.constData(), 0700), 0);
    EXPECT_EQ(findTypeScriptServer(LocalFilePath::fromBytes(root).fileURL()),
              LocalFilePath::fromBytes(base + "/mono\xff" + script).fileURL());
    EXPECT_FALSE(makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL()).has_value());
    typescript.initializationOptions = QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")}};
    EXPECT_EQ(makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL()),
              (LSPJSONObject{{QStringLiteral("a"), LSPJSONValue::string(QStringLiteral("1"))}}));
}

TEST(LanguageServerCommandResolutionTest, ToolFinderIsAskedOnlyForSourceKit)
{
    Tree tree;
    const QString reported = tree.file(QStringLiteral("xcode/sourcekit-lsp"));
    const QString marker = tree.path(QStringLiteral("asked"));
    const QString finder = tree.file(QStringLiteral("xcrun"),
                                     QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nprintf '  %2\\n'\n")
                                         .arg(marker, reported)
                                         .toUtf8());
    const QString emptyBin = tree.folder(QStringLiteral("empty"));
    const QUrl rootURL = tree.url();

    const LSPProcessConfiguration swift =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("swift")), rootURL, searchIn({emptyBin}, finder));
    EXPECT_EQ(swift.executableURL, QUrl::fromLocalFile(reported));
    EXPECT_TRUE(swift.arguments.isEmpty());
    QFile asked(marker);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    EXPECT_EQ(asked.readAll(), QByteArray("-f sourcekit-lsp\n"));
    asked.close();
    ASSERT_TRUE(QFile::remove(marker));

    resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("clangd")), rootURL, searchIn({emptyBin}, finder));
    EXPECT_FALSE(QFile::exists(marker));

    // A finder that fails, or answers with something that is not an executable, finds nothing.
    const QString failing = tree.file(QStringLiteral("failing-xcrun"), "#!/bin/sh\necho /bin/sh\nexit 1\n");
    const QString wrong = tree.file(QStringLiteral("wrong-xcrun"), "#!/bin/sh\necho /nonexistent/sourcekit-lsp\n");
    EXPECT_EQ(findSourceKitWithXcrun(failing), std::nullopt);
    EXPECT_EQ(findSourceKitWithXcrun(wrong), std::nullopt);
    EXPECT_EQ(findSourceKitWithXcrun(tree.path(QStringLiteral("missing"))), std::nullopt);
    const LSPProcessConfiguration fallback =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("swift")), rootURL, searchIn({emptyBin}, wrong));
    EXPECT_EQ(fallback.executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
    EXPECT_EQ(fallback.arguments, QStringList{QStringLiteral("sourcekit-lsp")});
}

TEST(LanguageServerCommandResolutionTest, AsynchronousResolutionReadsTheProcessPath)
{
    Tree tree;
    const QString server = tree.file(QStringLiteral("bin/clangd"));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tree.path(QStringLiteral("bin"))));
    const LSPProcessConfiguration configuration =
        runTask(resolveProcessConfiguration(defaultDescriptor(QStringLiteral("clangd")), tree.url()));
    // A server looked for in the project's folders too comes to the same answer as at once.
    tree.file(QStringLiteral("bin/typescript-language-server"));
    const LSPProcessConfiguration walked =
        runTask(resolveProcessConfiguration(defaultDescriptor(QStringLiteral("typescript")), tree.url()));
    const LSPProcessConfiguration walkedNow = resolveProcessConfigurationNow(
        defaultDescriptor(QStringLiteral("typescript")), tree.url(), LanguageServerSearchEnvironment::current());
    qputenv("PATH", savedPath);
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(server));
    EXPECT_TRUE(configuration.arguments.isEmpty());
    EXPECT_EQ(configuration.workingDirectory, tree.url());
    EXPECT_EQ(walked.executableURL, QUrl::fromLocalFile(tree.path(QStringLiteral("bin/typescript-language-server"))));
    EXPECT_EQ(walked.executableURL, walkedNow.executableURL);
    EXPECT_EQ(walked.arguments, walkedNow.arguments);
}

TEST(LanguageServerCommandResolutionTest, AProjectLocalServerRunsOnlyWhenNoOtherUserCouldHaveWrittenIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const uid_t stranger = 4242;
    struct Case {
        const char* name;
        // Changes the tree under "p/node_modules" after it was made safe.
        std::function<void(const QString& modules)> spoil;
        QString why; // empty: the local server runs
    };
    const auto chmodAdd = [](const QString& path, mode_t bits) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), (status.st_mode & 07777) | bits), 0);
    };
    const auto giveAway = [stranger](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), stranger, stranger), 0);
    };
    // Writable by a group others are in (nobody's own group).
    const auto groupOfOthersWrites = [&](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid_t(-1), 65534), 0);
        chmodAdd(path, S_IWGRP);
    };
    const auto writeManifest = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
    };
    // A file (and its folders) made safe, for a case to spoil.
    const auto make = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        for (QString folder = QFileInfo(path).path(); !QFile::exists(folder + "/.bin") && folder.size() > 1;
             folder = QFileInfo(folder).path()) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            if (folder.endsWith("/node_modules") || QFile::exists(folder + "/package.json")) {
                break;
            }
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    };
    const std::vector<Case> cases{
        {"safe", [](const QString&) {}, {}},
        // What the program loads lies beside it: a file it sources, another package, a file linked in.
        {"sourced file of another user, writable by all",
         [&](const QString& m) {
             const QString loaded = make(m + "/dep/lib.sh");
             giveAway(loaded);
             chmodAdd(loaded, 0666);
         },
         QStringLiteral("dep/lib.sh belongs to another user (uid 4242)")},
        {"group-writable file deep in another package",
         [&](const QString& m) { groupOfOthersWrites(make(m + "/other/lib/deep/index.js")); },
         QStringLiteral("deep/index.js is writable by its group (gid 65534)")},
        {"folder of another user deep in the program's package",
         [&](const QString& m) { giveAway(QFileInfo(make(m + "/pkg/lib/util/x.js")).path()); },
         QStringLiteral("pkg/lib/util belongs to another user (uid 4242)")},
        {"link to a file of another user outside",
         [&](const QString& m) {
             const QString outside = make(m + "/../../outside/evil.js");
             giveAway(outside);
             ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(m + "/pkg/linked.js").constData()), 0);
         },
         QStringLiteral("pkg/linked.js belongs to another user (uid 4242)")},
        {"program of another user", [&](const QString& m) { giveAway(m + "/pkg/cli.js"); },
         QStringLiteral("pkg/cli.js belongs to another user (uid 4242)")},
        {"node_modules of another user", [&](const QString& m) { giveAway(m); },
         QStringLiteral("node_modules belongs to another user (uid 4242)")},
        {"group-writable .bin", [&](const QString& m) { groupOfOthersWrites(m + "/.bin"); },
         QStringLiteral(".bin is writable by its group (gid 65534)")},
        {"world-writable package folder", [&](const QString& m) { chmodAdd(m + "/pkg", S_IWOTH); },
         QStringLiteral("pkg is writable by everyone")},
        {"world-writable program", [&](const QString& m) { chmodAdd(m + "/pkg/cli.js", S_IWOTH); },
         QStringLiteral("cli.js is writable by everyone")},
        {"link of another user in .bin", [&](const QString& m) { giveAway(m + "/.bin/typescript-language-server"); },
         QStringLiteral("typescript-language-server belongs to another user (uid 4242)")},
        // What a package.json tells node to load in place of the package, outside node_modules.
        {"main naming a file of another user outside",
         [&](const QString& m) {
             giveAway(make(m + "/../../outside/evil.js"));
             writeManifest(m + "/pkg/package.json", R"({"name": "pkg", "main": "../../../outside/evil.js"})");
         },
         QStringLiteral("evil.js, which belongs to another user (uid 4242)")},
        {"exports naming a file of another user by its absolute path",
         [&](const QString& m) {
             const QString outside = QDir::cleanPath(make(m + "/../../outside/lib/evil.js"));
             giveAway(outside);
             writeManifest(m + "/pkg/package.json",
                           R"({"exports": {".": {"require": ")" + outside.toUtf8() + R"(", "import": "./cli.js"}}})");
         },
         QStringLiteral("evil.js, which belongs to another user (uid 4242)")},
        {"main naming a file not there yet in a folder everyone may write to",
         [&](const QString& m) {
             QDir().mkpath(m + "/../../drop");
             chmodAdd(m + "/../../drop", 0777);
             writeManifest(m + "/pkg/package.json", R"({"main": "../../../drop/evil.js"})");
         },
         QStringLiteral("drop that is writable by everyone")},
        {"main naming a file of the package itself", [&](const QString& m) {
             writeManifest(m + "/pkg/package.json", R"({"main": "./cli.js", "exports": {"./x/*": "./lib/*.js"}})");
         },
         {}},
        // Node looks for what node_modules lacks in the node_modules of every folder above.
        {"a node_modules of another user in a folder above the project",
         [&](const QString& m) { giveAway(make(m + "/../../node_modules/dep/index.js")); },
         QStringLiteral("node_modules/dep/index.js belongs to another user (uid 4242)")},
        {"a group-writable node_modules above the project",
         [&](const QString& m) {
             make(m + "/../../node_modules/dep/index.js");
             groupOfOthersWrites(m + "/../../node_modules");
         },
         QStringLiteral("node_modules is writable by its group (gid 65534)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // As npm lays it out: the ".bin" entry is a link to the package's script.
        const QString modules = tree.folder(QStringLiteral("p/node_modules"));
        tree.file(QStringLiteral("p/node_modules/pkg/cli.js"));
        tree.folder(QStringLiteral("p/node_modules/.bin"));
        const QString entry = modules + QStringLiteral("/.bin/typescript-language-server");
        ASSERT_EQ(::symlink("../pkg/cli.js", QFile::encodeName(entry).constData()), 0);
        for (const QString& folder : {modules, modules + "/.bin", modules + "/pkg"}) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        const QString root = tree.folder(QStringLiteral("p/src"));
        const QString bin = tree.folder(QStringLiteral("bin"));
        const QString onPath = tree.file(QStringLiteral("bin/typescript-language-server"));
        c.spoil(modules);

        const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
            defaultDescriptor(QStringLiteral("typescript")), QUrl::fromLocalFile(root), searchIn({bin}));
        if (c.why.isEmpty()) {
            EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(entry));
            EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(tree.path(QStringLiteral("p"))));
            EXPECT_TRUE(configuration.passedOverLocalServer.isEmpty()) << configuration.passedOverLocalServer.toStdString();
        } else {
            // Passed over for the one on the search path, saying why.
            EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(onPath));
            EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(root));
            EXPECT_TRUE(configuration.passedOverLocalServer.startsWith(QStringLiteral("did not run ") + entry))
                << configuration.passedOverLocalServer.toStdString();
            EXPECT_TRUE(configuration.passedOverLocalServer.endsWith(c.why)) << configuration.passedOverLocalServer.toStdString();
        }
    }

    // The tsserver script the server would load is given only from a folder no one else may write to.
    Tree tree;
    tree.file(QStringLiteral("w/node_modules/typescript/lib/tsserver.js"), "// tsserver\n", false);
    const QString root = tree.folder(QStringLiteral("w/app"));
    ASSERT_TRUE(findTypeScriptServer(QUrl::fromLocalFile(root)).has_value());
    chmodAdd(tree.path(QStringLiteral("w/node_modules/typescript")), S_IWOTH);
    EXPECT_FALSE(findTypeScriptServer(QUrl::fromLocalFile(root)).has_value());
}

// A ".bin" entry may name a program outside node_modules (a package linked from elsewhere in a
// workspace): what that program loads is its own package, which must be as safe as node_modules.
TEST(LanguageServerCommandResolutionTest, AProjectLocalServerLinkedFromOutsideRunsOnlyWhenItsPackageIsSafe)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    // A private folder of its own; the temporary folder above it is one where others may add names but
    // not take ours.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString top = dir.path();
    const auto make = [](const QString& path, bool executable) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644);
    };
    make(top + "/packages/server/package.json", false);
    make(top + "/packages/server/cli.js", true);
    make(top + "/packages/server/lib/helper.js", false);
    make(top + "/app/node_modules/.package-lock.json", false);
    QDir().mkpath(top + "/app/node_modules/.bin");
    QDir().mkpath(top + "/app/src");
    QDir().mkpath(top + "/bin");
    make(top + "/bin/typescript-language-server", true);
    for (const char* folder : {"", "/packages", "/packages/server", "/packages/server/lib", "/app", "/app/node_modules",
                               "/app/node_modules/.bin", "/app/src", "/bin"}) {
        ::chmod(QFile::encodeName(top + QLatin1String(folder)).constData(), 0755);
    }
    const QString entry = top + "/app/node_modules/.bin/typescript-language-server";
    ASSERT_EQ(::symlink("../../../packages/server/cli.js", QFile::encodeName(entry).constData()), 0);
    const auto resolve = [&] {
        return resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("typescript")),
                                              QUrl::fromLocalFile(top + "/app/src"), searchIn({top + "/bin"}));
    };
    const LSPProcessConfiguration safe = resolve();
    ASSERT_TRUE(safe.passedOverLocalServer.isEmpty()) << safe.passedOverLocalServer.toStdString();
    EXPECT_EQ(safe.executableURL, QUrl::fromLocalFile(entry));

    ASSERT_EQ(::lchown(QFile::encodeName(top + "/packages/server/lib/helper.js").constData(), 4242, 4242), 0);
    const LSPProcessConfiguration spoiled = resolve();
    EXPECT_EQ(spoiled.executableURL, QUrl::fromLocalFile(top + "/bin/typescript-language-server"));
    EXPECT_TRUE(spoiled.passedOverLocalServer.endsWith(QStringLiteral("lib/helper.js belongs to another user (uid 4242)")))
        << spoiled.passedOverLocalServer.toStdString();
}

// npx runs in a folder of the application's own: private, with a package.json that makes npm take it
// for the project, and refused when a node_modules above it could hold another user's code.
// A program found along the search path runs as this user: each server (and npx) is taken from a
// folder of the search path only when no other user could have put it there or could change it, the
// same test a project's own server passes; else the search goes on, and with nothing else found the
// server is fetched with npx or, with no package to fetch, not started, saying why. What the server
// itself starts by name (node, for a script beginning "#!/usr/bin/env node") is looked up along the
// search path it is given, which holds only such folders.
TEST(LanguageServerCommandResolutionTest, AProgramOnTheSearchPathRunsOnlyFromWhereNoOtherUserCouldPutIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    constexpr uid_t kStranger = 65534;
    const auto giveAway = [](const QString& path, uid_t uid, gid_t gid) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    };
    const auto addMode = [](const QString& path, mode_t mode) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), (status.st_mode & 07777) | mode), 0);
    };
    struct Place {
        const char* name;
        // Makes the folder the programs go in (relative to the tree) and, once they are in, what
        // makes it what the row says.
        QString folder;
        std::function<void(Tree&, const QString& folder)> make;
        bool trusted;
        const char* why; // the end of the reason given for a folder passed over
    };
    const std::vector<Place> places{
        {"this user's own folder", QStringLiteral("own/bin"), [](Tree&, const QString&) {}, true, ""},
        {"this user's folder writable by this user's own group (a umask of 002)", QStringLiteral("shared-own/bin"),
         [&](Tree&, const QString& folder) {
             giveAway(folder, ::geteuid(), ::getegid());
             addMode(folder, S_IWGRP);
         },
         true, ""},
        {"a folder of another user", QStringLiteral("stranger/bin"),
         [&](Tree&, const QString& folder) { giveAway(folder, kStranger, kStranger); }, false,
         "belongs to another user (uid 65534)"},
        {"this user's folder inside a folder of another user", QStringLiteral("strangers/own/bin"),
         [&](Tree& tree, const QString&) { giveAway(tree.path(QStringLiteral("strangers")), kStranger, kStranger); },
         false, "strangers belongs to another user (uid 65534)"},
        {"a folder everyone may write to", QStringLiteral("everyone/bin"),
         [&](Tree&, const QString& folder) { addMode(folder, S_IWGRP | S_IWOTH); }, false, "is writable by everyone"},
        {"a folder a group of other users may write to", QStringLiteral("group/bin"),
         [&](Tree&, const QString& folder) {
             giveAway(folder, ::geteuid(), 65534);
             addMode(folder, S_IWGRP);
         },
         false, "is writable by its group (gid 65534)"},
        {"programs of another user in this user's folder", QStringLiteral("given/bin"),
         [&](Tree&, const QString& folder) {
             for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                 giveAway(folder + QLatin1Char('/') + name, kStranger, kStranger);
             }
         },
         false, "belongs to another user (uid 65534)"},
        {"links in this user's folder to programs in a folder of another user", QStringLiteral("linked/bin"),
         [&](Tree& tree, const QString& folder) {
             const QString elsewhere = tree.folder(QStringLiteral("linked/theirs"));
             for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                 ASSERT_TRUE(QFile::rename(folder + QLatin1Char('/') + name, elsewhere + QLatin1Char('/') + name));
                 ASSERT_EQ(::symlink(QFile::encodeName(elsewhere + QLatin1Char('/') + name).constData(),
                                     QFile::encodeName(folder + QLatin1Char('/') + name).constData()),
                           0);
             }
             giveAway(elsewhere, kStranger, kStranger);
         },
         false, "theirs belongs to another user (uid 65534)"},
    };
    const QList<LanguageServerDescriptor> servers = LanguageServerRegistry::defaultDescriptors();
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        Tree tree;
        const QString root = tree.folder(QStringLiteral("project"));
        const QString folder = tree.folder(place.folder);
        QStringList commands{QStringLiteral("npx")};
        for (const LanguageServerDescriptor& server : servers) {
            commands.append(server.command);
        }
        for (const QString& command : std::as_const(commands)) {
            tree.file(place.folder + QLatin1Char('/') + command);
        }
        const QString canary = tree.path(QStringLiteral("canary.log"));
        tree.file(place.folder + QStringLiteral("/kestrova-probe-tool"),
                  "#!/bin/sh\necho ran >> '" + QFile::encodeName(canary) + "'\n");
        place.make(tree, folder);
        // The control: the same programs in this user's own folder, later on the search path.
        const QString later = tree.folder(QStringLiteral("later"));
        tree.file(QStringLiteral("later/npx"));
        for (const LanguageServerDescriptor& server : servers) {
            SCOPED_TRACE(server.id.toStdString());
            const QString planted = folder + QLatin1Char('/') + server.command;
            tree.file(QStringLiteral("later/") + server.command);
            const LSPProcessConfiguration first =
                resolveProcessConfigurationNow(server, QUrl::fromLocalFile(root), searchIn({folder, later}));
            EXPECT_EQ(first.executableURL,
                      QUrl::fromLocalFile(place.trusted ? planted : later + QLatin1Char('/') + server.command));
            if (!place.trusted) {
                EXPECT_TRUE(first.passedOverLocalServer.startsWith(QStringLiteral("did not run ") + planted + QStringLiteral(": ")))
                    << first.passedOverLocalServer.toStdString();
                EXPECT_TRUE(first.passedOverLocalServer.endsWith(QString::fromLatin1(place.why)))
                    << first.passedOverLocalServer.toStdString();
            }
            // Found nowhere else: fetched with npx (itself found only where it may be run), or not
            // started.
            QFile::remove(later + QLatin1Char('/') + server.command);
            const LSPProcessConfiguration alone =
                resolveProcessConfigurationNow(server, QUrl::fromLocalFile(root), searchIn({folder, later}));
            if (place.trusted) {
                EXPECT_EQ(alone.executableURL, QUrl::fromLocalFile(planted));
                continue;
            }
            if (server.npmPackage) {
                EXPECT_EQ(alone.executableURL, QUrl::fromLocalFile(later + QStringLiteral("/npx")));
                EXPECT_TRUE(alone.refusal.isEmpty()) << alone.refusal.toStdString();
                const LSPProcessConfiguration noNpx =
                    resolveProcessConfigurationNow(server, QUrl::fromLocalFile(root), searchIn({folder}));
                EXPECT_NE(noNpx.executableURL, QUrl::fromLocalFile(folder + QStringLiteral("/npx")));
                EXPECT_TRUE(noNpx.refusal.startsWith(QStringLiteral("did not run ") + folder + QStringLiteral("/npx: ")))
                    << noNpx.refusal.toStdString();
            } else {
                EXPECT_TRUE(alone.refusal.startsWith(QStringLiteral("did not run ") + planted + QStringLiteral(": ")))
                    << alone.refusal.toStdString();
            }
        }

        // What the server starts by name: a real launcher in the server's environment finds (and
        // runs) a program there only in a folder that passes.
        const QStringList environment = StdioLSPTransport::serverEnvironment(
            {QStringLiteral("PATH=") + folder + QLatin1Char(':') + later});
        QProcess launcher;
        launcher.setProgram(QStringLiteral("/usr/bin/env"));
        launcher.setArguments({QStringLiteral("kestrova-probe-tool")});
        launcher.setEnvironment(environment);
        launcher.start();
        ASSERT_TRUE(launcher.waitForFinished(60000));
        EXPECT_EQ(QFile::exists(canary), place.trusted) << environment.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(environment.last().contains(folder), place.trusted) << environment.last().toStdString();
    }
}

TEST(LanguageServerCommandResolutionTest, NpxRunsInAPrivateFetchFolderOfItsOwn)
{
    Tree tree;
    const QByteArray cache = QFile::encodeName(tree.path(QStringLiteral("cache")));
    const ServerFetchFolder first = serverFetchFolder(cache);
    ASSERT_TRUE(first.problem.isEmpty()) << first.problem.toStdString();
    EXPECT_EQ(first.path, fetchFolderIn(cache));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(first.path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    QFile manifest(first.path + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(manifest.readAll()).isObject());
    manifest.close();
    EXPECT_EQ(serverFetchFolder(cache).path, first.path);

    const QString npx = tree.file(QStringLiteral("tools/npx"));
    const QString project = tree.folder(QStringLiteral("project"));
    tree.file(QStringLiteral("project/node_modules/.bin/pyright-langserver"));
    LanguageServerSearchEnvironment environment = searchIn({tree.path(QStringLiteral("tools"))});
    environment.cacheFolder = cache;
    const LSPProcessConfiguration configuration =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("python")), QUrl::fromLocalFile(project), environment);
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(npx));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(first.path));

    // Without a cache folder there is nowhere safe to run npx: the start is refused, saying why.
    environment.cacheFolder.clear();
    const LSPProcessConfiguration nowhere =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("json")), QUrl::fromLocalFile(project), environment);
    EXPECT_TRUE(nowhere.refusal.startsWith(QStringLiteral("did not fetch vscode-langservers-extracted with npx: ")))
        << nowhere.refusal.toStdString();
    EXPECT_NE(nowhere.workingDirectory, QUrl::fromLocalFile(project));

    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    // npm puts the node_modules/.bin of every folder above the one it runs in on the server's path.
    const QString planted = tree.file(QStringLiteral("node_modules/.bin/node"));
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 4242, 4242), 0);
    const ServerFetchFolder spoiled = serverFetchFolder(cache);
    EXPECT_TRUE(spoiled.problem.endsWith(QStringLiteral("node_modules/.bin/node belongs to another user (uid 4242)")))
        << spoiled.problem.toStdString();
}

// Told no tsserver, the server looks in the project's folders for one and loads it: a project's
// TypeScript of another user gets the server's own given in its place (through npx: fetched with it,
// by the name the server looks up on the search path npx gives it), or no server at all.
TEST(LanguageServerCommandResolutionTest, ATypeScriptOfAnotherUserIsNeverLeftForTheServerToFind)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    Tree tree;
    const QString script = tree.file(QStringLiteral("app/node_modules/typescript/lib/tsserver.js"), "//", false);
    ASSERT_EQ(::lchown(QFile::encodeName(script).constData(), 4242, 4242), 0);
    const QString root = tree.folder(QStringLiteral("app/src"));
    const LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    struct Case {
        const char* name;
        std::function<void()> install; // puts the server where the search finds it
        QString tsserver; // what the server is given; empty: it is not started
    };
    const QString bundled = tree.path(QStringLiteral("tools/lib/node_modules/typescript/lib/tsserver.js"));
    const std::vector<Case> cases{
        {"a bare server on the search path", [&] { tree.file(QStringLiteral("bare/typescript-language-server")); }, {}},
        {"a server installed with its own TypeScript",
         [&] {
             tree.file(QStringLiteral("tools/lib/node_modules/typescript-language-server/lib/cli.mjs"));
             tree.file(QStringLiteral("tools/lib/node_modules/typescript/lib/tsserver.js"), "//", false);
             tree.folder(QStringLiteral("tools/bin"));
             ASSERT_EQ(::symlink("../lib/node_modules/typescript-language-server/lib/cli.mjs",
                                 QFile::encodeName(tree.path(QStringLiteral("tools/bin/typescript-language-server"))).constData()),
                       0);
         },
         bundled},
        {"a server fetched with npx", [&] { tree.file(QStringLiteral("npx/npx")); }, QStringLiteral("tsserver")},
    };
    const QStringList searched{QStringLiteral("bare"), QStringLiteral("tools/bin"), QStringLiteral("npx")};
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const Case& c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        c.install();
        const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
            typescript, QUrl::fromLocalFile(root), searchIn({tree.path(searched[i])}));
        EXPECT_TRUE(configuration.passedOverLocalServer.startsWith(QStringLiteral("did not use ") + script))
            << configuration.passedOverLocalServer.toStdString();
        if (c.tsserver.isEmpty()) {
            EXPECT_TRUE(configuration.refusal.contains(QStringLiteral("tsserver.js belongs to another user (uid 4242)")))
                << configuration.refusal.toStdString();
            EXPECT_FALSE(configuration.initializationOptions.has_value());
        } else {
            EXPECT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
            const LSPJSONObject expected{{QStringLiteral("tsserver"),
                                          LSPJSONValue::object({{QStringLiteral("path"), LSPJSONValue::string(c.tsserver)}})},
                                         kNoTypingsFetch};
            EXPECT_EQ(configuration.initializationOptions, expected);
        }
        if (configuration.executableURL.fileName() == QStringLiteral("npx")) {
            EXPECT_EQ(configuration.arguments,
                      (QStringList{QStringLiteral("--yes"), QStringLiteral("--package=typescript-language-server"),
                                   QStringLiteral("--package=typescript"), QStringLiteral("--"),
                                   QStringLiteral("typescript-language-server"), QStringLiteral("--stdio")}));
        }
    }

    // With no TypeScript in the project at all, the server is still told one, or not started.
    Tree plain;
    const QString project = plain.folder(QStringLiteral("project"));
    const LSPProcessConfiguration bare = resolveProcessConfigurationNow(
        typescript, QUrl::fromLocalFile(project), searchIn({tree.path(QStringLiteral("bare"))}));
    EXPECT_EQ(bare.refusal, QStringLiteral("did not start typescript-language-server: no TypeScript to give it (the "
                                           "project has none of its own, and none came with the server)"));
    const LSPProcessConfiguration installed = resolveProcessConfigurationNow(
        typescript, QUrl::fromLocalFile(project), searchIn({tree.path(QStringLiteral("tools/bin"))}));
    EXPECT_TRUE(installed.refusal.isEmpty());
    EXPECT_EQ(installed.initializationOptions,
              (LSPJSONObject{{QStringLiteral("tsserver"),
                              LSPJSONValue::object({{QStringLiteral("path"), LSPJSONValue::string(bundled)}})},
                             kNoTypingsFetch}));
}

// The TypeScript server fetches type declarations with the npm it is told: the first one the search
// finds and would run (a program another user could change is passed over), named only when a shell
// reads its path in double quotes as that path. With none, the fetch is turned off, whatever the
// descriptor asked.
TEST(LanguageServerCommandResolutionTest, TheTypeScriptServerIsToldTheNpmTheSearchTrustsOrFetchesNoTypings)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("project"));
    tree.file(QStringLiteral("project/node_modules/typescript/lib/tsserver.js"), "//", false);
    tree.file(QStringLiteral("servers/typescript-language-server"));
    const QString own = tree.file(QStringLiteral("own/npm"));
    tree.file(QStringLiteral("open/npm"));
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path(QStringLiteral("open"))).constData(), 0777), 0);
    const QString quoted = tree.file(QStringLiteral("say $(x)/npm"));
    const QString servers = tree.path(QStringLiteral("servers"));
    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));
    typescript.initializationOptions = QMap<QString, QString>{{QStringLiteral("npmLocation"), QStringLiteral("/elsewhere/npm")},
                                                              {QStringLiteral("disableAutomaticTypingAcquisition"), QStringLiteral("false")}};
    struct Case {
        const char* name;
        QStringList folders;
        QString npm; // what the server is told; empty: the fetch is off
    };
    const std::vector<Case> cases{
        {"this user's own npm", {servers, tree.path(QStringLiteral("own"))}, own},
        {"an npm in a folder everyone may write, then this user's own",
         {servers, tree.path(QStringLiteral("open")), tree.path(QStringLiteral("own"))}, own},
        {"only an npm in a folder everyone may write", {servers, tree.path(QStringLiteral("open"))}, {}},
        {"an npm whose path a shell would read otherwise", {servers, QFileInfo(quoted).path()}, {}},
        {"no npm", {servers}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LSPProcessConfiguration configuration =
            resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(root), searchIn(c.folders));
        ASSERT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
        ASSERT_TRUE(configuration.initializationOptions.has_value());
        const LSPJSONObject& options = *configuration.initializationOptions;
        if (c.npm.isEmpty()) {
            EXPECT_FALSE(options.contains(QStringLiteral("npmLocation")));
            EXPECT_EQ(options.value(kNoTypingsFetch.first), kNoTypingsFetch.second);
        } else {
            EXPECT_EQ(options.value(QStringLiteral("npmLocation")), LSPJSONValue::string(c.npm));
            EXPECT_FALSE(options.contains(kNoTypingsFetch.first));
        }
    }
}

// The node_modules folder above a project is its team's (set-group-id, 2775, root's, in a group): the
// project's own code is trusted exactly when no one but this user and root can be in that group, the
// same judgment as for a configuration git reads or a program on the search path.
TEST(LanguageServerCommandResolutionTest, ANodeModulesItsGroupMayWriteIsTrustedOnlyWhenNoOtherUserCanBeInTheGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving folders to a group needs root";
    }
    for (const kestrova::testing::AccountGroup& group : kestrova::testing::accountGroupsOfEachKind()) {
        SCOPED_TRACE(QStringLiteral("%1 (gid %2)").arg(group.name).arg(group.gid).toStdString());
        Tree tree;
        const QString project = tree.folder(QStringLiteral("w/app"));
        tree.file(QStringLiteral("w/node_modules/dep/index.js"), "module.exports = 1;\n", false);
        for (const QString& path : {tree.path(QStringLiteral("w")), tree.path(QStringLiteral("w/node_modules/dep"))}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        }
        const QByteArray modules = QFile::encodeName(tree.path(QStringLiteral("w/node_modules")));
        ASSERT_EQ(::chown(modules.constData(), 0, group.gid), 0);
        ASSERT_EQ(::chmod(modules.constData(), 02775), 0);
        const std::optional<QString> why = untrustedNodeModulesFrom(QFile::encodeName(project));
        if (group.othersIn) {
            ASSERT_TRUE(why.has_value());
            EXPECT_TRUE(why->endsWith(QStringLiteral("node_modules is writable by its group (gid %1)").arg(group.gid)))
                << why->toStdString();
        } else {
            EXPECT_EQ(why, std::nullopt);
        }
    }
}
