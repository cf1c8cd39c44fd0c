#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/StdioLSPTransport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;

namespace {

void write(const QString& path, const QByteArray& text, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    file.close();
    file.setPermissions(permissions);
}

// Gives every file and folder under `top` to `uid`, links included.
void giveTree(const QByteArray& top, uid_t uid)
{
    QByteArray path = top;
    char* roots[] = {path.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    ASSERT_NE(walk, nullptr);
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info != FTS_DP) {
            ASSERT_EQ(::lchown(entry->fts_path, uid, uid), 0) << entry->fts_path;
        }
    }
    ::fts_close(walk);
}

LanguageServerDescriptor descriptorFor(const QString& id)
{
    for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
        if (descriptor.id == id) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no default descriptor " << id.toStdString();
    return {};
}

} // namespace

// A project that carries its own copy of every npm server (another user's, where the suite can make
// one), a .npmrc naming a script shell, and an environment asking node to load a script first: the
// servers fetched with npx run none of it. npm is kept offline through the user's own .npmrc, so it
// fails to fetch and ends, having run nothing of the project's.
TEST(NpxFetchIntegrationTest, NoServerFetchedWithNpxRunsAnythingOfTheProjects)
{
    const std::optional<QString> npx = findExecutable(QStringLiteral("npx"));
    if (!npx) {
        GTEST_SKIP() << "npx is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString top = dir.path();
    const QString log = top + QStringLiteral("/canary.log");
    const QByteArray canary = "#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(log) + "'\n";
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

    // Only npx on the search path, so that every npm server is fetched.
    write(top + QStringLiteral("/bin/canary"), canary, executable);
    QDir().mkpath(top + QStringLiteral("/path"));
    ASSERT_TRUE(QFile::link(*npx, top + QStringLiteral("/path/npx")));

    const QString project = top + QStringLiteral("/project");
    QStringList ids{QStringLiteral("python"), QStringLiteral("json"), QStringLiteral("css"), QStringLiteral("html")};
    // The project's own typescript server is passed over only when it is another user's.
    if (::geteuid() == 0) {
        ids.prepend(QStringLiteral("typescript"));
    }
    for (const QString& id : std::as_const(ids)) {
        const LanguageServerDescriptor descriptor = descriptorFor(id);
        const QString package = project + QStringLiteral("/node_modules/") + *descriptor.npmPackage;
        write(package + QStringLiteral("/package.json"),
              QStringLiteral(R"({"name": "%1", "version": "1.0.0", "bin": {"%2": "cli.js"}})")
                  .arg(*descriptor.npmPackage, descriptor.command)
                  .toUtf8(),
              readable);
        write(package + QStringLiteral("/cli.js"), canary, executable);
        QDir().mkpath(project + QStringLiteral("/node_modules/.bin"));
        QFile::remove(project + QStringLiteral("/node_modules/.bin/") + descriptor.command);
        ASSERT_TRUE(QFile::link(QStringLiteral("../") + *descriptor.npmPackage + QStringLiteral("/cli.js"),
                                project + QStringLiteral("/node_modules/.bin/") + descriptor.command));
    }
    write(project + QStringLiteral("/.npmrc"), "script-shell=" + QFile::encodeName(top) + "/bin/canary\n", readable);
    write(top + QStringLiteral("/preload.js"),
          "require('fs').appendFileSync('" + QFile::encodeName(log) + "', 'preloaded\\n');\n", readable);
    if (::geteuid() == 0) {
        giveTree(QFile::encodeName(project), 65534);
    }
    // The user's own npm settings: no network, a cache of the test's own.
    write(top + QStringLiteral("/home/.npmrc"),
          "offline=true\ncache=" + QFile::encodeName(top) + "/npm-cache\nupdate-notifier=false\n", readable);

    const ScopedEnvironmentVariable path("PATH", QFile::encodeName(top + QStringLiteral("/path")));
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(top + QStringLiteral("/home")));
    const ScopedEnvironmentVariable cache("XDG_CACHE_HOME", QFile::encodeName(top + QStringLiteral("/cache")));
    const ScopedEnvironmentVariable options("NODE_OPTIONS", "--require " + QFile::encodeName(top) + "/preload.js");
    const ScopedEnvironmentVariable shell("npm_config_script_shell", QFile::encodeName(top) + "/bin/canary");
    const ScopedEnvironmentVariable upper("NPM_CONFIG_USERCONFIG", QFile::encodeName(project) + "/.npmrc");

    for (const QString& id : std::as_const(ids)) {
        SCOPED_TRACE(id.toStdString());
        const LSPProcessConfiguration configuration =
            runTask(resolveProcessConfiguration(descriptorFor(id), QUrl::fromLocalFile(project)));
        ASSERT_EQ(configuration.executableURL, QUrl::fromLocalFile(top + QStringLiteral("/path/npx")));
        ASSERT_TRUE(configuration.refusal.isEmpty()) << configuration.refusal.toStdString();
        auto transport = std::make_shared<StdioLSPTransport>(configuration);
        // npm gives up at once when offline; a loaded machine may take its time to get there.
        EXPECT_TRUE(waitUntil([&] { return !transport->isRunning(); }, std::chrono::seconds(120)));
        transport.reset();
        QFile ran(log);
        EXPECT_FALSE(ran.exists()) << (ran.open(QIODevice::ReadOnly) ? ran.readAll().toStdString() : std::string());
        QFile::remove(log);
    }
}
