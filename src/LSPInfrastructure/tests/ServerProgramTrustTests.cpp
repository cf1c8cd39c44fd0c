#include "CommandResolutionTestSupport.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/AccountGroups.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "LSPInfrastructure/NodeLoadTrust.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::commandresolutiontest;
using kestrova::testing::runTask;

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
    typeScriptIn(tree, QStringLiteral("w/node_modules/typescript"));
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
