/*
 * Builds small folder trees on disk, resolves how a language server would be started for a project
 * in them, and compares the resulting configuration with the expected one. Most tests lay out a
 * project, a TypeScript in or above it and a folder of programs to search, then call the resolver
 * with just the search folders the case names. What comes back is either initialization options
 * naming a tsserver.js, or a refusal with no options, with a note of any TypeScript that was
 * passed over. The option builder and the TypeScript finder are also called on their own, to show
 * which step adds or drops a value.
 */
#include "CommandResolutionTestSupport.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/FileTree.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "FileSystemDomain/LocalFilePath.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::commandresolutiontest;
using kestrova::testing::runTask;

// The project is mono/apps/site and its TypeScript lies in mono/node_modules, two folders up, so
// finding the script shows that the search climbs. The options are checked twice: as the full
// resolution gives them, and as makeInitializationOptions alone builds them from the descriptor
// and the project.
TEST(LanguageServerCommandResolutionTest, InitializationOptionsCarryStringsAndTheTsserverScript)
{
    Tree tree;
    const QString root = tree.folder(QStringLiteral("mono/apps/site"));
    const QString script = typeScriptIn(tree, QStringLiteral("mono/node_modules/typescript"));
    const QString npx = tree.file(QStringLiteral("tools/npx"));

    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));
    // The one folder searched holds npx and no typescript-language-server, so the resolution has
    // to settle on npx.
    const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
        typescript, QUrl::fromLocalFile(root), searchIn({tree.path(QStringLiteral("tools"))}));
    EXPECT_EQ(configuration.executableURL, QUrl::fromLocalFile(npx));
    const LSPJSONObject expected{
        {QStringLiteral("tsserver"), LSPJSONValue::object({{QStringLiteral("path"), LSPJSONValue::string(script)}})}};
    // No npm lies in the folder searched, so the full resolution adds the pair that turns the
    // typings fetch off. makeInitializationOptions does no such search, which is why the later
    // comparison with `merged` leaves that pair out.
    LSPJSONObject told = expected;
    told.insert(kNoTypingsFetch.first, kNoTypingsFetch.second);
    EXPECT_EQ(configuration.initializationOptions, told);

    // The descriptor sets "tsserver" itself, yet the script found for the project wins over
    // "replaced", while the unrelated "a" is kept beside it.
    typescript.initializationOptions =
        QMap<QString, QString>{{QStringLiteral("tsserver"), QStringLiteral("replaced")}, {QStringLiteral("a"), QStringLiteral("1")}};
    LSPJSONObject merged = expected;
    merged.insert(QStringLiteral("a"), LSPJSONValue::string(QStringLiteral("1")));
    EXPECT_EQ(makeInitializationOptions(typescript, QUrl::fromLocalFile(root)), merged);

    // Only the "typescript" server gets the script; other options are JSON strings; empty is absent.
    LanguageServerDescriptor python = defaultDescriptor(QStringLiteral("python"));
    // The root is the same one that has a TypeScript above it, so the absent options come from the
    // kind of server and not from the place.
    EXPECT_FALSE(makeInitializationOptions(python, QUrl::fromLocalFile(root)).has_value());
    python.initializationOptions = QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("v")}};
    EXPECT_EQ(makeInitializationOptions(python, QUrl::fromLocalFile(root)),
              (LSPJSONObject{{QStringLiteral("k"), LSPJSONValue::string(QStringLiteral("v"))}}));
    // A map that is set but empty gives the same result as no map: no options at all, not an empty
    // object.
    python.initializationOptions = QMap<QString, QString>{};
    EXPECT_FALSE(makeInitializationOptions(python, QUrl::fromLocalFile(root)).has_value());
}

// Paths are handled as raw bytes here, because a file name on this platform is a byte string and a
// QString cannot hold each of them unchanged. Names that are valid UTF-8 must survive the trip
// through JSON byte for byte; a name that is not must lead to no path being sent.
TEST(LanguageServerCommandResolutionTest, TheTsserverPathReachesTheServerAsTheFilesExactName)
{
    Tree tree;
    const QByteArray base = QFile::encodeName(tree.path());
    // One folder made below has a name that is not UTF-8, so the tree is removed by its bytes. The
    // guard is declared after `tree` and so runs before the tree's own destructor, also when an
    // assertion leaves the test early.
    const auto cleanup = qScopeGuard([&] { kestrova::testing::removeTree(base); });
    // A TypeScript (its tsserver.js and a package.json with a version) at the path's exact bytes.
    const auto makeTypeScript = [](const QByteArray& path) {
        // Makes each parent folder in turn: for /t/a/lib/x it makes /t, /t/a and /t/a/lib. The
        // search starts at index 1 to step over the leading slash, and the result of mkdir is
        // ignored because the upper folders already exist.
        for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
            ::mkdir(path.left(slash).constData(), 0700);
        }
        QFile file;
        // fopen takes the name as bytes, where QFile's own open would go through a QString.
        // AutoCloseHandle makes close() close the stream as well, and the same QFile is then
        // opened again for the manifest.
        ASSERT_TRUE(file.open(std::fopen(path.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
        file.close();
        // sizeof counts the terminating null, hence the 1 taken off: 17 - 1 = 16 characters are
        // cut, so .../typescript/lib/tsserver.js becomes .../typescript/package.json.
        const QByteArray manifest = path.left(path.size() - qsizetype(sizeof("/lib/tsserver.js") - 1)) + "/package.json";
        ASSERT_TRUE(file.open(std::fopen(manifest.constData(), "w"), QIODevice::WriteOnly, QFile::AutoCloseHandle));
        file.write(R"({"name": "typescript", "version": "5.9.3"})");
    };
    const QByteArray script = "/node_modules/typescript/lib/tsserver.js";
    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    // Names JSON must escape, and names beyond ASCII: the text the server reads back is the file's name.
    const QList<QByteArray> names = {"caf\xc3\xa9 \xf0\x9f\x98\x80", "quote\"back\\slash", "line\nbreak\ttab",
                                     "esc\x1b[31m", "-dash", "nonchar\xef\xbf\xbf"};
    for (const QByteArray& name : names) {
        // The names hold line breaks and an escape character, so the trace shows them in hex to
        // keep the test's output readable.
        SCOPED_TRACE(name.toHex().toStdString());
        makeTypeScript(base + '/' + name + script);
        const QByteArray root = base + '/' + name + "/apps/site";
        // Each name in this list is valid UTF-8, so the folder can be made through a QString here;
        // the name after the loop cannot.
        ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(root)));
        const std::optional<LSPJSONObject> options =
            makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL());
        ASSERT_TRUE(options);
        // The options are written out as compact JSON text and parsed again, so the comparison is
        // with what a reader of the message gets, escapes undone, and not with the value held in
        // memory.
        const QByteArray message = QJsonDocument(foundationObject(*options)).toJson(QJsonDocument::Compact);
        QJsonParseError error{};
        const QJsonDocument parsed = QJsonDocument::fromJson(message, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << message.toStdString();
        const QByteArray received = parsed.object()["tsserver"].toObject()["path"].toString().toUtf8();
        EXPECT_EQ(received.toHex(), (base + '/' + name + script).toHex());
    }

    // A name that is not UTF-8 cannot be said in JSON text; the text with its byte replaced names
    // another folder's script, which the server must not be sent to.
    makeTypeScript(base + "/mono\xff" + script);
    // The bytes ef bf bd are U+FFFD, the character that decoding puts in place of the invalid byte
    // ff. With this second TypeScript on disk, a path that lost its byte would name a real file,
    // and the mistake would not show as a missing one.
    makeTypeScript(base + "/mono\xef\xbf\xbd" + script);
    const QByteArray root = base + "/mono\xff/apps";
    ASSERT_EQ(::mkdir(root.constData(), 0700), 0);
    // The search itself must still find the script under its exact bytes. That places the missing
    // options checked next in the handing over of the path, not in the search.
    EXPECT_EQ(findTypeScriptServer(LocalFilePath::fromBytes(root).fileURL()),
              LocalFilePath::fromBytes(base + "/mono\xff" + script).fileURL());
    EXPECT_FALSE(makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL()).has_value());
    // With another option set, just the path that cannot be said is left out; the rest of the
    // options still reach the server.
    typescript.initializationOptions = QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")}};
    EXPECT_EQ(makeInitializationOptions(typescript, LocalFilePath::fromBytes(root).fileURL()),
              (LSPJSONObject{{QStringLiteral("a"), LSPJSONValue::string(QStringLiteral("1"))}}));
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
    const QString script = typeScriptIn(tree, QStringLiteral("app/node_modules/typescript"));
    // Only tsserver.js changes hands; the folders around it keep their owner. The owner of that
    // one file must be enough to pass the TypeScript over, and the id 4242 comes back in the
    // refusal's text.
    ASSERT_EQ(::lchown(QFile::encodeName(script).constData(), 4242, 4242), 0);
    const QString root = tree.folder(QStringLiteral("app/src"));
    const LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));

    struct Case {
        const char* name;
        std::function<void()> install; // puts the server where the search finds it
        QString tsserver; // what the server is given; empty: it is not started
    };
    // This is where a server reached through tools/bin has its own TypeScript: beside its package
    // in tools/lib/node_modules, not beside the link.
    const QString bundled = tree.path(QStringLiteral("tools/lib/node_modules/typescript/lib/tsserver.js"));
    const std::vector<Case> cases{
        {"a bare server on the search path", [&] { tree.file(QStringLiteral("bare/typescript-language-server")); }, {}},
        {"a server installed with its own TypeScript",
         [&] {
             tree.file(QStringLiteral("tools/lib/node_modules/typescript-language-server/lib/cli.mjs"));
             typeScriptIn(tree, QStringLiteral("tools/lib/node_modules/typescript"));
             tree.folder(QStringLiteral("tools/bin"));
             // A relative link target is read from the link's own folder, so ../lib from tools/bin
             // is tools/lib. The resolution has to follow the link to find the TypeScript
             // installed next to the server.
             ASSERT_EQ(::symlink("../lib/node_modules/typescript-language-server/lib/cli.mjs",
                                 QFile::encodeName(tree.path(QStringLiteral("tools/bin/typescript-language-server"))).constData()),
                       0);
         },
         bundled},
        {"a server fetched with npx", [&] { tree.file(QStringLiteral("npx/npx")); }, QStringLiteral("tsserver")},
    };
    // Runs parallel to `cases`: the folder at an index is the one that case's install fills, so a
    // new case needs its entry here at the same place.
    const QStringList searched{QStringLiteral("bare"), QStringLiteral("tools/bin"), QStringLiteral("npx")};
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i) {
        const Case& c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        // Files of earlier cases stay in the tree, but each case searches its own folder alone, so
        // they do not mix. The checks after the loop use the servers installed here in bare and
        // tools/bin.
        c.install();
        const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
            typescript, QUrl::fromLocalFile(root), searchIn({tree.path(searched[i])}));
        // The reason is kept in each case, also when another TypeScript takes the place of the
        // project's and the server starts.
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
        // The bare name tsserver told in this case depends on the second package being fetched
        // along with the server, so both packages and their pinned versions are part of what is
        // checked.
        if (configuration.executableURL.fileName() == QStringLiteral("npx")) {
            EXPECT_EQ(configuration.arguments,
                      (QStringList{QStringLiteral("--yes"),
                                   QStringLiteral("--package=") + pinnedPackage(QStringLiteral("typescript-language-server")),
                                   QStringLiteral("--package=") + pinnedPackage(QStringLiteral("typescript")), QStringLiteral("--"),
                                   QStringLiteral("typescript-language-server"), QStringLiteral("--stdio")}));
        }
    }

    // With no TypeScript in the project at all, the server is still told one, or not started.
    Tree plain;
    // The project lies in a tree of its own, out of reach of the other user's TypeScript in
    // `tree`. Nothing is passed over here, so the refusal has a different text from the one in the
    // loop.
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
    typeScriptIn(tree, QStringLiteral("project/node_modules/typescript"));
    // The server has no TypeScript beside it, so the project's own is what allows it to start.
    // Each case searches this folder first, which leaves npm as the one thing that varies.
    tree.file(QStringLiteral("servers/typescript-language-server"));
    const QString own = tree.file(QStringLiteral("own/npm"));
    tree.file(QStringLiteral("open/npm"));
    // The npm file keeps its mode; the folder alone is opened up. Whoever may write a folder can
    // replace the files in it, so this is enough for the npm to be passed over.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path(QStringLiteral("open"))).constData(), 0777), 0);
    // Inside double quotes a shell keeps the space but still runs $(x) as a command, so it would
    // arrive at another path than this one.
    const QString quoted = tree.file(QStringLiteral("say $(x)/npm"));
    const QString servers = tree.path(QStringLiteral("servers"));
    LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));
    // Both settings go against what the cases expect: an npm that is in none of the folders
    // searched, and typings left on. A result that merely kept the descriptor's values would fail.
    typescript.initializationOptions = QMap<QString, QString>{{QStringLiteral("npmLocation"), QStringLiteral("/elsewhere/npm")},
                                                              {QStringLiteral("disableAutomaticTypingAcquisition"), QStringLiteral("false")}};
    struct Case {
        const char* name;
        QStringList folders;
        QString npm; // what the server is told; empty: the fetch is off
    };
    // The second case shows that an npm passed over does not end the search: the next folder's npm
    // is taken. Without such a next folder, the third case ends with the fetch off.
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
        // The two outcomes exclude each other. With no usable npm the descriptor's npmLocation
        // must be removed and not just left unused; with one, the key that turns the fetch off
        // must be absent.
        if (c.npm.isEmpty()) {
            EXPECT_FALSE(options.contains(QStringLiteral("npmLocation")));
            EXPECT_EQ(options.value(kNoTypingsFetch.first), kNoTypingsFetch.second);
        } else {
            EXPECT_EQ(options.value(QStringLiteral("npmLocation")), LSPJSONValue::string(c.npm));
            EXPECT_FALSE(options.contains(kNoTypingsFetch.first));
        }
    }
}

// The server takes the TypeScript it is told only when it finds a version for it; told one it does
// not take, it searches the project's folders by itself. So the project's TypeScript is given only
// as the server would take it, and otherwise passed over with the reason (here, with no server of
// its own to fall back on, the reason is the refusal's).
TEST(LanguageServerCommandResolutionTest, OnlyATypeScriptTheServerTakesIsGiven)
{
    struct Row {
        const char* name;
        std::function<void(const Tree&, const QString& module)> make; // the TypeScript at `module`
        QString reason; // how the reason ends; empty: it is given
    };
    // Makes the row's function for the common layout, a tsserver.js beside a package.json with the
    // given text. The text is captured by value because the function runs later, in the loop, when
    // the argument is gone.
    const auto manifest = [](const QByteArray& text) {
        return [text](const Tree& tree, const QString& module) {
            tree.file(module + QStringLiteral("/lib/tsserver.js"), "//", false);
            tree.file(module + QStringLiteral("/package.json"), text, false);
        };
    };
    // A version counts by JavaScript's idea of true: the number 5 is taken, while 0, an empty
    // string and null are the same as none. An array is valid JSON but has no version to read. A
    // missing closing brace and a leading byte-order mark both make the text not JSON.
    const std::vector<Row> rows{
        {"a version", manifest(R"({"version": "5.9.3"})"), {}},
        {"a version that is a number", manifest(R"({"version": 5})"), {}},
        {"no package.json", [](const Tree& tree, const QString& module) {
             tree.file(module + QStringLiteral("/lib/tsserver.js"), "//", false);
         }, QStringLiteral("/package.json is missing)")},
        {"no version", manifest(R"({"name": "typescript"})"), QStringLiteral("gives no version")},
        {"an empty version", manifest(R"({"version": ""})"), QStringLiteral("gives no version")},
        {"a version 0", manifest(R"({"version": 0})"), QStringLiteral("gives no version")},
        {"a null version", manifest(R"({"version": null})"), QStringLiteral("gives no version")},
        {"an array", manifest(R"(["5.9.3"])"), QStringLiteral("gives no version")},
        {"not JSON", manifest(R"({"version": "5.9.3")"), QStringLiteral("is not JSON")},
        {"a byte-order mark", manifest("\xef\xbb\xbf{\"version\": \"5.9.3\"}"), QStringLiteral("is not JSON")},
        {"a package.json that is a FIFO",
         [](const Tree& tree, const QString& module) {
             tree.file(module + QStringLiteral("/lib/tsserver.js"), "//", false);
             // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
             // resolver that simply opened package.json would hang this test.
             ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(module + QStringLiteral("/package.json"))).constData(), 0600), 0);
         },
         QStringLiteral("is not a readable file of reasonable size")},
        {"a tsserver.js that is a folder",
         [](const Tree& tree, const QString& module) {
             // The path exists under the right name, so a check for mere existence would accept
             // it; it must be a file.
             tree.folder(module + QStringLiteral("/lib/tsserver.js"));
             tree.file(module + QStringLiteral("/package.json"), R"({"version": "5.9.3"})", false);
         },
         QStringLiteral("it is not a file named tsserver.js")},
        {"a tsserver.js linked to a file named otherwise",
         [](const Tree& tree, const QString& module) {
             tree.file(module + QStringLiteral("/lib/server.js"), "//", false);
             tree.file(module + QStringLiteral("/package.json"), R"({"version": "5.9.3"})", false);
             // The link has the expected name but leads to server.js in the same folder. The name
             // that counts is the one reached after following the link.
             ASSERT_TRUE(QFile::link(QStringLiteral("server.js"), tree.path(module + QStringLiteral("/lib/tsserver.js"))));
         },
         QStringLiteral("it is not a file named tsserver.js")},
        {"a TypeScript without lib/tsserver.js (TypeScript 7)",
         [](const Tree& tree, const QString& module) {
             // With no script to name, the reason speaks of the typescript folder itself. That is
             // why the check of the reason's start below compares only up to that folder.
             tree.file(module + QStringLiteral("/package.json"), R"({"version": "7.0.2"})", false);
         },
         QStringLiteral("/node_modules/typescript: it has no lib/tsserver.js")},
    };
    const LanguageServerDescriptor typescript = defaultDescriptor(QStringLiteral("typescript"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds its TypeScript at the same path, so each needs a fresh tree; a file left
        // by an earlier row would change the result.
        Tree tree;
        row.make(tree, QStringLiteral("w/node_modules/typescript"));
        const QString root = tree.folder(QStringLiteral("w/app"));
        const QString script = tree.path(QStringLiteral("w/node_modules/typescript/lib/tsserver.js"));
        tree.file(QStringLiteral("bare/typescript-language-server"));
        const LSPProcessConfiguration configuration = resolveProcessConfigurationNow(
            typescript, QUrl::fromLocalFile(root), searchIn({tree.path(QStringLiteral("bare"))}));
        if (row.reason.isEmpty()) {
            EXPECT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
            EXPECT_EQ(findTypeScriptServer(QUrl::fromLocalFile(root)), QUrl::fromLocalFile(script));
            continue;
        }
        // The finder and the full resolution must agree: the one finds nothing, and the other
        // gives no options and a refusal that carries the reason.
        EXPECT_EQ(findTypeScriptServer(QUrl::fromLocalFile(root)), std::nullopt);
        EXPECT_TRUE(configuration.passedOverLocalServer.startsWith(QStringLiteral("did not use ") + tree.path(QStringLiteral("w/node_modules/typescript"))))
            << configuration.passedOverLocalServer.toStdString();
        EXPECT_TRUE(configuration.passedOverLocalServer.endsWith(row.reason)) << configuration.passedOverLocalServer.toStdString();
        EXPECT_TRUE(configuration.refusal.contains(configuration.passedOverLocalServer)) << configuration.refusal.toStdString();
        EXPECT_FALSE(configuration.initializationOptions.has_value());
    }
}
