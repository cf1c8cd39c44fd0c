/*
 * Checks how a server descriptor, a workspace folder and a search environment become an
 * executable, its arguments and a working directory. Each test lays out files and folders in its
 * own Tree, resolves against them and compares the resulting LSPProcessConfiguration. The expected
 * order of preference runs from a server in the project's own node_modules, through one on the
 * search path, to a launcher: npx for servers with an npm package, /usr/bin/env for the others.
 * Most tests pass the search folders in explicitly, so that the machine's own tools do not decide
 * the outcome; the last one changes the PATH of the process instead and must put it back.
 */
#include "CommandResolutionTestSupport.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::commandresolutiontest;
using kestrova::testing::runTask;

// The walk starts at "web app" and goes up through "packages" to "project", where
// node_modules/.bin holds the server. The working directory is then the folder that contains
// node_modules, neither the workspace root nor .bin itself. The space in "web app" also takes the
// root through the conversion to a file URL.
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
    // The tree holds a server but no TypeScript library of the project's, and no initialization
    // options are expected.
    EXPECT_FALSE(configuration.initializationOptions.has_value());
}

// Tests both sides of the limit with one tree: a server in the ninth folder must be missed, and
// one in the eighth must be found. Counting starts with the root itself as the first folder, so l7
// is the second and l1 the eighth.
TEST(LanguageServerCommandResolutionTest, UpwardWalkVisitsAtMostEightFolders)
{
    Tree tree;
    // The root is eight levels below "top": "top" is the ninth folder of the walk, "l1" the eighth.
    const QString root = tree.folder(QStringLiteral("top/l1/l2/l3/l4/l5/l6/l7/root"));
    // With nothing in the search folder, a hit can come only from the upward walk, and npx is not
    // found there either.
    const QString emptyBin = tree.folder(QStringLiteral("empty"));
    tree.file(QStringLiteral("top/node_modules/.bin/typescript-language-server"));
    const LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    // Only "top" holds a server at this point. Since npx is missing too, the executable is
    // /usr/bin/env and not a path to npx.
    LSPProcessConfiguration configuration =
        resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(root), searchIn({emptyBin}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
    // Not found: fetched with npx, which runs in the fetch folder.
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder())));

    // The same call now succeeds with a single file added, which shows that the earlier miss came
    // from the distance and not from the layout. The eighth folder therefore still counts as
    // within the limit.
    const QString eighth = tree.file(QStringLiteral("top/l1/node_modules/.bin/typescript-language-server"));
    configuration = resolveProcessConfigurationNow(typescript, QUrl::fromLocalFile(root), searchIn({emptyBin}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(eighth));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(tree.path(QStringLiteral("top/l1"))));
}

// A candidate must be a regular file and have execute permission. The test covers the rule in each
// place that looks for servers: the direct check, the search path and the walk through the
// project's folders.
TEST(LanguageServerCommandResolutionTest, OnlyExecutableRegularFilesCount)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("root"));
    // The false makes this the file without execute permission; its name and place would otherwise
    // make it the project-local server.
    tree.file(QStringLiteral("root/node_modules/.bin/typescript-language-server"), "#!/bin/sh\n", false);
    tree.folder(QStringLiteral("a/clangd")); // a searchable folder of the same name is no executable
    const QString real = tree.file(QStringLiteral("b/clangd"));

    // Folders usually carry the execute bit as well, where it means that they can be entered, so
    // looking at the permission alone would accept this one.
    EXPECT_FALSE(isExecutableFile(tree.path(QStringLiteral("a/clangd"))));
    EXPECT_FALSE(isExecutableFile(tree.path(QStringLiteral("missing"))));
    EXPECT_TRUE(isExecutableFile(real));
    // The folder a/clangd must not end the search: "a" comes first, is passed over, and the real
    // file in "b" is returned.
    EXPECT_EQ(findExecutable(QStringLiteral("clangd"), searchIn({tree.path(QStringLiteral("a")), tree.path(QStringLiteral("b"))})),
              real);

    // The walk meets the non-executable file in the root and goes on as if it were absent. Nothing
    // on the search path matches either, so the result is the npx fallback with its fetch folder.
    const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
        defaultDescriptor(QStringLiteral("typescript")), QUrl::fromLocalFile(root), searchIn({tree.path(QStringLiteral("a"))}));
    EXPECT_NE(configuration.executableURL.toLocalFile(), tree.path(QStringLiteral("root/node_modules/.bin/typescript-language-server")));
    EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder())));
}

// Covers the order of the folders, empty segments, a missing PATH, and the standard folders that
// are added to the user's own.
TEST(LanguageServerCommandResolutionTest, SearchPathSegmentsAreTriedInOrder)
{
    Tree tree;
    const QString first = tree.file(QStringLiteral("first/tool"));
    const QString second = tree.file(QStringLiteral("second dir/tool"));
    const QString firstDir = tree.path(QStringLiteral("first"));
    const QString secondDir = tree.path(QStringLiteral("second dir"));

    // Both folders hold a "tool", so swapping them must swap the answer. The space in "second dir"
    // shows that a segment is split at nothing but its separator.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({firstDir, secondDir})), first);
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({secondDir, firstDir})), second);
    // Empty segments are skipped; a trailing slash gives no double slash.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({QString(), secondDir + QLatin1Char('/'), QString()})), second);
    // A search path made of empty segments finds nothing. That differs from having no search path,
    // the nullopt case below, which brings in the standard folders.
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), searchIn({QString(), QString()})), std::nullopt);
    EXPECT_EQ(findExecutable(QStringLiteral("no-such-tool"), searchIn({firstDir})), std::nullopt);

    // No PATH at all: the standard folders, where the system's own shell lives.
    const LanguageServerSearchEnvironment noPath{std::nullopt, QStringLiteral("/nonexistent/xcrun")};
    const std::optional<QString> sh = findExecutable(QStringLiteral("sh"), noPath);
    // Stops the test here when nothing was found, since the next check dereferences the optional.
    ASSERT_TRUE(sh.has_value());
    // Which of the folders holds the shell depends on the system, so any of the three is accepted.
    EXPECT_TRUE(*sh == QStringLiteral("/usr/local/bin/sh") || *sh == QStringLiteral("/usr/bin/sh")
                || *sh == QStringLiteral("/bin/sh"))
        << sh->toStdString();

    // The standard folders are searched after the user's own, which keep their order; and the search
    // path the server gets holds the same folders, the standard ones first.
    const QString only = tree.file(QStringLiteral("standard/only-standard"));
    // The user's path is "second dir" alone, while "first" and "standard" take the part of the
    // standard folders. "tool" exists in both "first" and "second dir", so the answer tells which
    // group was searched before the other.
    const LanguageServerSearchEnvironment both{secondDir, QStringLiteral("/nonexistent/xcrun"), QByteArray(),
                                               firstDir + QStringLiteral(":") + tree.path(QStringLiteral("standard"))};
    EXPECT_EQ(findExecutable(QStringLiteral("tool"), both), second);
    EXPECT_EQ(findExecutable(QStringLiteral("only-standard"), both), only);
    // The order here is the reverse of the lookup order: looking up "tool" gives the one in
    // "second dir", yet the path handed to the server reads first, standard, second dir. A change
    // that builds both from one list would break one of these checks.
    EXPECT_EQ(resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("clangd")), tree.url(), both).searchPath,
              firstDir + QStringLiteral(":") + tree.path(QStringLiteral("standard")) + QStringLiteral(":") + secondDir);
}

// Goes through the default servers that are not installed, once with npx on the search path and
// once without, and then through the cases that must not use npx.
TEST(LanguageServerCommandResolutionTest, NpmServersFallBackToNpxAndOthersToEnv)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("root"));
    const QString emptyBin = tree.folder(QStringLiteral("empty"));
    const QString npx = tree.file(QStringLiteral("tools/npx"));
    const QString toolsBin = tree.path(QStringLiteral("tools"));
    const QUrl rootURL = QUrl::fromLocalFile(root);
    const QUrl env = QUrl::fromLocalFile(QStringLiteral("/usr/bin/env"));

    // The id picks a default descriptor; the arguments are those expected after the executable.
    struct Case {
        QString id;
        QStringList arguments;
    };
    // Each package at the version tested with the application.
    const QString server = QStringLiteral("--package=") + pinnedPackage(QStringLiteral("typescript-language-server"));
    const QString extracted = QStringLiteral("--package=") + pinnedPackage(QStringLiteral("vscode-langservers-extracted"));
    const std::vector<Case> viaNpx{
        // With no TypeScript of the project's to give it, the server's own is fetched with it.
        {QStringLiteral("typescript"),
         {"--yes", server, QStringLiteral("--package=") + pinnedPackage(QStringLiteral("typescript")), "--",
          "typescript-language-server", "--stdio"}},
        {QStringLiteral("json"), {"--yes", extracted, "--", "vscode-json-language-server", "--stdio"}},
        {QStringLiteral("python"),
         {"--yes", QStringLiteral("--package=") + pinnedPackage(QStringLiteral("pyright")), "--", "pyright-langserver", "--stdio"}},
        {QStringLiteral("css"), {"--yes", extracted, "--", "vscode-css-language-server", "--stdio"}},
        {QStringLiteral("html"), {"--yes", extracted, "--", "vscode-html-language-server", "--stdio"}},
    };
    // The expected lists above are built with pinnedPackage too, so they would still match if it
    // handed a name back without a version. This loop catches that.
    for (const QString& package : {QStringLiteral("typescript-language-server"), QStringLiteral("typescript"),
                                   QStringLiteral("pyright"), QStringLiteral("vscode-langservers-extracted")}) {
        EXPECT_NE(pinnedPackage(package), package) << "no version pinned for " << package.toStdString();
    }
    for (const Case& c : viaNpx) {
        const LanguageServerDescriptor descriptor = defaultDescriptor(c.id);
        // npx is found in "tools", so it is started by its full path and its name does not appear
        // among the arguments.
        LSPProcessConfiguration configuration = resolveProcessConfigurationNow(descriptor, rootURL, searchIn({toolsBin}));
        EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(npx)) << c.id.toStdString();
        EXPECT_EQ(configuration.arguments, c.arguments) << c.id.toStdString();
        // Never the project: npx would take its node_modules and .npmrc for its own.
        EXPECT_EQ(configuration.workingDirectory, QUrl::fromLocalFile(fetchFolderIn(testCacheFolder()))) << c.id.toStdString();
        EXPECT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();

        // Without npx on the search path, env is started in its place and has to be told what to
        // run. The list is the same with "npx" put in front: "npx", "--yes" and so on.
        configuration = resolveProcessConfigurationNow(descriptor, rootURL, searchIn({emptyBin}));
        EXPECT_EQ(configuration.executableURL, env) << c.id.toStdString();
        EXPECT_EQ(configuration.arguments, QStringList{QStringLiteral("npx")} + c.arguments) << c.id.toStdString();
    }

    const std::vector<Case> viaEnv{
        {QStringLiteral("clangd"), {"clangd"}},
        {QStringLiteral("csharp"), {"csharp-ls", "--stdio"}},
        {QStringLiteral("swift"), {"sourcekit-lsp"}},
    };
    // The search folder still contains npx, which must make no difference to these servers. Their
    // own command becomes the first argument of env, followed by the descriptor's arguments, as in
    // "csharp-ls", "--stdio".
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
    // This package name has no version attached in the expected arguments, unlike the default
    // packages: it is passed to npx as the descriptor gives it.
    same.npmPackage = same.command;
    EXPECT_EQ(resolveProcessConfigurationNow(same, rootURL, searchIn({toolsBin})).arguments,
              (QStringList{"--yes", "--package=pyright-langserver", "--", "pyright-langserver", "--stdio"}));

    // Installed on the search path: run directly with the descriptor's arguments.
    const QString installed = tree.file(QStringLiteral("tools/pyright-langserver"));
    // The server is put into "tools" only now, because the earlier python checks use the same
    // folder and need it to be absent there.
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

// A small script stands in for xcrun and records each call in a marker file. The marker then
// proves both that the finder was asked for the Swift server and that it was left alone for
// clangd.
TEST(LanguageServerCommandResolutionTest, ToolFinderIsAskedOnlyForSourceKit)
{
    Tree tree;
    const QString reported = tree.file(QStringLiteral("xcode/sourcekit-lsp"));
    const QString marker = tree.path(QStringLiteral("asked"));
    // The script appends its arguments to the marker, then prints the path with two leading spaces
    // and a newline. The resolver has to strip that whitespace before the answer names a file.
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
    // Because the script appends, a second call would leave a second line; the exact comparison
    // therefore also checks that the finder ran once.
    EXPECT_EQ(asked.readAll(), QByteArray("-f sourcekit-lsp\n"));
    asked.close();
    // The marker has to go before the next resolution, or the check that it does not exist would
    // fail because of the earlier call.
    ASSERT_TRUE(QFile::remove(marker));

    resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("clangd")), rootURL, searchIn({emptyBin}, finder));
    EXPECT_FALSE(QFile::exists(marker));

    // A finder that fails, or answers with something that is not an executable, finds nothing.
    const QString failing = tree.file(QStringLiteral("failing-xcrun"), "#!/bin/sh\necho /bin/sh\nexit 1\n");
    const QString wrong = tree.file(QStringLiteral("wrong-xcrun"), "#!/bin/sh\necho /nonexistent/sourcekit-lsp\n");
    // This script prints the path of a real executable but exits with 1, so the exit status must
    // count as well as the output. The next one succeeds but names a missing file, and the last
    // finder does not exist at all.
    EXPECT_EQ(findSourceKitWithXcrun(failing), std::nullopt);
    EXPECT_EQ(findSourceKitWithXcrun(wrong), std::nullopt);
    EXPECT_EQ(findSourceKitWithXcrun(tree.path(QStringLiteral("missing"))), std::nullopt);
    // A useless answer from the finder does not stop the resolution; it ends at env like any other
    // server that was not found.
    const LSPProcessConfiguration fallback =
        resolveProcessConfigurationNow(defaultDescriptor(QStringLiteral("swift")), rootURL, searchIn({emptyBin}, wrong));
    EXPECT_EQ(fallback.executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
    EXPECT_EQ(fallback.arguments, QStringList{QStringLiteral("sourcekit-lsp")});
}

// Runs the coroutine version, which is given no search environment and so takes it from the
// process. PATH belongs to the whole process, so it is saved first and restored after the last
// resolution.
TEST(LanguageServerCommandResolutionTest, AsynchronousResolutionReadsTheProcessPath)
{
    Tree tree;
    const QString server = tree.file(QStringLiteral("bin/clangd"));
    const QByteArray savedPath = qgetenv("PATH");
    // PATH becomes this single folder, so a clangd installed on the machine cannot be found in its
    // place.
    qputenv("PATH", QFile::encodeName(tree.path(QStringLiteral("bin"))));
    const LSPProcessConfiguration configuration =
        runTask(resolveProcessConfiguration(defaultDescriptor(QStringLiteral("clangd")), tree.url()));
    // A server looked for in the project's folders too comes to the same answer as at once.
    tree.file(QStringLiteral("bin/typescript-language-server"));
    const LSPProcessConfiguration walked =
        runTask(resolveProcessConfiguration(defaultDescriptor(QStringLiteral("typescript")), tree.url()));
    // This must run while PATH is still changed, as current() has to see the same folders as the
    // asynchronous call it is compared with.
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
