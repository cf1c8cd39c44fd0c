#include "TestSupport/AccountGroups.h"
#include "TestSupport/QtPrinters.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/NodeLoadTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

constexpr uid_t kOtherUser = 65534;

bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"));
}

// Runs `script` with sh as uid 65534, in `folder`.
void asOtherUser(const QString& folder, const QString& script)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=%1").arg(kOtherUser), QStringLiteral("--regid=%1").arg(kOtherUser),
                 QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    ASSERT_TRUE(shell.waitForFinished(30000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
}

// A temporary folder every user may pass through (0755), holding a project "p" and what its
// node_modules leads to.
class Layout {
public:
    Layout()
    {
        EXPECT_TRUE(m_dir.isValid());
        mode(QString(), 0755);
    }

    QString path(const QString& relative) const { return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative); }

    void folder(const QString& relative, mode_t bits = 0755)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        mode(relative, bits);
    }

    void file(const QString& relative, const QByteArray& text = "module.exports = 1;\n", mode_t bits = 0644)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile out(path(relative));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        mode(relative, bits);
    }

    // A package with a program, as npm unpacks one (node loads its index.js when it is required).
    void package(const QString& relative)
    {
        file(relative + QStringLiteral("/package.json"), R"({"name": "pkg"})");
        file(relative + QStringLiteral("/index.js"));
        file(relative + QStringLiteral("/cli.js"), "#!/usr/bin/env node\n", 0755);
    }

    void link(const QString& target, const QString& at)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(at)).path()));
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(at)).constData()), 0);
    }

    void mode(const QString& relative, mode_t bits)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path(relative)).constData(), bits), 0);
    }

private:
    QTemporaryDir m_dir;
};

LanguageServerDescriptor typeScriptDescriptor()
{
    for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
        if (descriptor.id == QLatin1String("typescript")) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no TypeScript server descriptor";
    return {};
}

} // namespace

// A link in a project's node_modules (a package or a file linked in, the node_modules folder itself)
// leads node to load what lies where it points. Another user who may rename what lies on the way
// (in a folder anyone may write, or in a folder of their own) can put their code there after the
// tree was judged, so such a link is trusted only when the whole way to what it leads to, and every
// folder above each step, is this user's own. Each layout is judged on both roads that judge a tree:
// the node_modules folders node searches for the TypeScript a project holds, and a server in the
// project's node_modules started through its ".bin" entry. The layouts this user's own tools make
// (a workspace package linked from a sibling folder, the links of a pnpm store inside node_modules,
// a group folder whose group holds only this user) stay trusted.
TEST(NodeLinkTrustTest, ALinkInANodeModulesTreeIsTrustedOnlyWhenNoOtherUserCanChangeTheWayToWhatItLeadsTo)
{
    if (!canActAsAnotherUser()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    std::optional<gid_t> ownGroup;
    for (const kestrova::testing::AccountGroup& group : kestrova::testing::accountGroupsOfEachKind()) {
        if (!group.othersIn && !ownGroup) {
            ownGroup = group.gid;
        }
    }
    struct Row {
        const char* name;
        // Makes p/node_modules with a package "pkg" holding the server's program cli.js.
        std::function<void(Layout&)> make;
        QString why; // how the reason ends; empty: trusted
    };
    const QString openWhy = QStringLiteral("/open is writable by everyone");
    const std::vector<Row> rows{
        {"a package linked from a folder anyone may write",
         [](Layout& l) {
             l.folder(QStringLiteral("open"), 0777);
             l.package(QStringLiteral("open/pkg"));
             l.link(QStringLiteral("../../open/pkg"), QStringLiteral("p/node_modules/pkg"));
         },
         openWhy},
        {"a package linked from a folder another user made",
         [](Layout& l) {
             l.folder(QStringLiteral("drop"), 01777);
             asOtherUser(l.path(QStringLiteral("drop")), QStringLiteral("mkdir -m 755 theirs"));
             l.package(QStringLiteral("drop/theirs/pkg"));
             l.link(QStringLiteral("../../drop/theirs/pkg"), QStringLiteral("p/node_modules/pkg"));
         },
         QStringLiteral("/theirs belongs to another user (uid 65534)")},
        {"a file linked from a folder anyone may write",
         [](Layout& l) {
             l.package(QStringLiteral("p/node_modules/pkg"));
             l.folder(QStringLiteral("open"), 0777);
             l.file(QStringLiteral("open/util.js"));
             l.link(QStringLiteral("../../../open/util.js"), QStringLiteral("p/node_modules/pkg/util.js"));
         },
         openWhy},
        {"a link to a file not made yet in a folder anyone may write",
         [](Layout& l) {
             l.package(QStringLiteral("p/node_modules/pkg"));
             l.folder(QStringLiteral("open"), 0777);
             l.link(QStringLiteral("../../../open/later.js"), QStringLiteral("p/node_modules/pkg/later.js"));
         },
         openWhy},
        {"a chain of two links whose middle lies in a folder anyone may write",
         [](Layout& l) {
             l.package(QStringLiteral("own/pkg"));
             l.folder(QStringLiteral("open"), 0777);
             l.link(QStringLiteral("../own/pkg"), QStringLiteral("open/hop"));
             l.link(QStringLiteral("../../open/hop"), QStringLiteral("p/node_modules/pkg"));
         },
         openWhy},
        {"a relative link climbing out of the temporary folder and back into one anyone may write",
         [](Layout& l) {
             l.folder(QStringLiteral("open"), 0777);
             l.package(QStringLiteral("open/pkg"));
             const QString climb = QStringLiteral("../").repeated(QDir::cleanPath(l.path(QStringLiteral("p/node_modules"))).count(QLatin1Char('/')));
             l.link(climb + l.path(QStringLiteral("open/pkg")).mid(1), QStringLiteral("p/node_modules/pkg"));
         },
         openWhy},
        {"the node_modules folder itself linked from a folder anyone may write",
         [](Layout& l) {
             l.folder(QStringLiteral("open"), 0777);
             l.package(QStringLiteral("open/modules/pkg"));
             l.folder(QStringLiteral("p"));
             l.link(QStringLiteral("../open/modules"), QStringLiteral("p/node_modules"));
         },
         openWhy},
        // What this user's own tools make.
        {"a workspace package linked from a sibling folder of the user's own",
         [](Layout& l) {
             l.package(QStringLiteral("packages/pkg"));
             l.link(QStringLiteral("../../packages/pkg"), QStringLiteral("p/node_modules/pkg"));
         },
         QString()},
        {"pnpm's links inside the project's node_modules",
         [](Layout& l) {
             l.package(QStringLiteral("p/node_modules/.pnpm/pkg@1.0.0/node_modules/pkg"));
             l.file(QStringLiteral("p/node_modules/.pnpm/dep@2.0.0/node_modules/dep/index.js"));
             l.link(QStringLiteral("../../dep@2.0.0/node_modules/dep"),
                    QStringLiteral("p/node_modules/.pnpm/pkg@1.0.0/node_modules/dep"));
             l.link(QStringLiteral(".pnpm/pkg@1.0.0/node_modules/pkg"), QStringLiteral("p/node_modules/pkg"));
         },
         QString()},
        {"the node_modules folder itself linked from a sibling folder of the user's own",
         [](Layout& l) {
             l.package(QStringLiteral("store/modules/pkg"));
             l.folder(QStringLiteral("p"));
             l.link(QStringLiteral("../store/modules"), QStringLiteral("p/node_modules"));
         },
         QString()},
        {"a package linked from a group folder whose group holds only this user, made under a 002 umask",
         [ownGroup](Layout& l) {
             if (!ownGroup) {
                 return;
             }
             l.folder(QStringLiteral("team"), 02775);
             ASSERT_EQ(::chown(QFile::encodeName(l.path(QStringLiteral("team"))).constData(), uid_t(-1), *ownGroup), 0);
             l.folder(QStringLiteral("team/pkg"), 02775);
             l.file(QStringLiteral("team/pkg/package.json"), R"({"name": "pkg"})", 0664);
             l.file(QStringLiteral("team/pkg/index.js"), "module.exports = 1;\n", 0664);
             l.file(QStringLiteral("team/pkg/cli.js"), "#!/usr/bin/env node\n", 0775);
             for (const QString& entry : {QStringLiteral("team/pkg"), QStringLiteral("team/pkg/package.json"),
                                          QStringLiteral("team/pkg/index.js"), QStringLiteral("team/pkg/cli.js")}) {
                 ASSERT_EQ(::chown(QFile::encodeName(l.path(entry)).constData(), uid_t(-1), *ownGroup), 0);
             }
             l.link(QStringLiteral("../../team/pkg"), QStringLiteral("p/node_modules/pkg"));
         },
         QString()},
    };
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Layout layout;
        row.make(layout);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        if (!QFileInfo::exists(layout.path(QStringLiteral("p/node_modules/pkg/cli.js")))) {
            continue; // no group of this user's alone on this machine
        }
        layout.folder(QStringLiteral("p/src"));
        layout.link(QStringLiteral("../pkg/cli.js"), QStringLiteral("p/node_modules/.bin/typescript-language-server"));
        layout.file(QStringLiteral("bin/typescript-language-server"), "#!/bin/sh\n", 0755);

        const std::optional<QString> tree = untrustedNodeModulesFrom(QFile::encodeName(layout.path(QStringLiteral("p/src"))));
        const LSPProcessConfiguration server = resolveProcessConfigurationNow(
            typeScriptDescriptor(), QUrl::fromLocalFile(layout.path(QStringLiteral("p/src"))),
            LanguageServerSearchEnvironment{layout.path(QStringLiteral("bin")), QStringLiteral("/nonexistent/xcrun"),
                                            QFile::encodeName(cache.path())});
        if (row.why.isEmpty()) {
            EXPECT_EQ(tree, std::nullopt);
            EXPECT_EQ(server.executableURL,
                      QUrl::fromLocalFile(layout.path(QStringLiteral("p/node_modules/.bin/typescript-language-server"))));
            EXPECT_TRUE(server.passedOverLocalServer.isEmpty()) << server.passedOverLocalServer.toStdString();
        } else {
            EXPECT_TRUE(tree.value_or(QString()).endsWith(row.why)) << tree.value_or(QStringLiteral("trusted")).toStdString();
            EXPECT_EQ(server.executableURL, QUrl::fromLocalFile(layout.path(QStringLiteral("bin/typescript-language-server"))));
            EXPECT_TRUE(server.passedOverLocalServer.endsWith(row.why)) << server.passedOverLocalServer.toStdString();
        }
    }
}
