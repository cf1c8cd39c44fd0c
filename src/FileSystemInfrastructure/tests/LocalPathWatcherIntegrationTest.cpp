// The watcher over real files whose names are not UTF-8 or hold a newline or a leading dash,
// changed by another process.

#include "ServiceFixture.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathWatcher.h"
#include "TestSupport/TestSupport.h"

#include <QProcess>

using namespace kestrova;

namespace {

class LocalPathWatcherIntegrationTest : public kestrova::testing::ServiceFixture {
protected:
    // The path as the application holds it: text with escaped bytes.
    QString text(const QByteArray& relative) const { return fileNameEncoding::decode(native(relative)); }

    // The file's bytes, read by its exact name.
    QByteArray exactRead(const QByteArray& relative) const
    {
        QFile file;
        const int fd = ::open(native(relative).constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) ? file.readAll()
                                                                                              : QByteArray("<missing>");
    }

    // Runs `script` in another process with $1 the workspace folder and $2 the relative name, which
    // reaches the shell as octal escapes so that every byte arrives exactly.
    void shell(const char* script, const QByteArray& relative) const
    {
        QString escaped;
        for (const char byte : relative) {
            escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        }
        const QString prefix = QStringLiteral("name=\"$1/$(printf \"$2\")\"; ");
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), prefix + QString::fromUtf8(script), QStringLiteral("sh"),
                                     m_dir.path(), escaped}),
                  0);
    }
};

const QByteArray kReplacementName = "bad\xEF\xBF\xBD.txt"; // "bad\uFFFD.txt", a different file

} // namespace

TEST_F(LocalPathWatcherIntegrationTest, AFileIsFollowedByItsExactBytes)
{
    for (const QByteArray& name : {QByteArray("bad\xff.txt"), QByteArray("line\nbreak.txt"), QByteArray("-dash.txt")}) {
        SCOPED_TRACE(name.toPercentEncoding().constData());
        write(name, "one\n");
        write(kReplacementName, "other\n");
        LocalPathWatcher watcher;
        ASSERT_TRUE(watcher.addPath(text(name)));
        EXPECT_EQ(watcher.files(), QStringList{text(name)});
        QStringList changed;
        QObject::connect(&watcher, &LocalPathWatcher::fileChanged, [&](const QString& path) { changed.append(path); });

        // A file of a look-alike name changes: nothing to tell.
        shell("printf 'more\\n' >> \"$1/bad$(printf '\\357\\277\\275').txt\"", name);
        kestrova::testing::processEvents(std::chrono::milliseconds(100));
        EXPECT_EQ(changed.count(), 0);

        shell("printf 'two\\n' >> \"$name\"", name);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(name));
        EXPECT_EQ(exactRead(name), QByteArray("one\ntwo\n"));

        // Removed: told once more, then no longer followed.
        changed.clear();
        shell("rm -- \"$name\"", name);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(name));
        EXPECT_TRUE(watcher.files().isEmpty());
        EXPECT_FALSE(watcher.addPath(text(name))) << "a missing file is not watched";
    }
}

TEST_F(LocalPathWatcherIntegrationTest, AFolderTellsOfEntriesMadeAndRemovedAndOfItsOwnRemoval)
{
    const QByteArray folder = "dir\xff";
    ASSERT_EQ(::mkdir(native(folder).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(native("dir\xEF\xBF\xBD").constData(), 0755), 0);
    LocalPathWatcher watcher;
    ASSERT_TRUE(watcher.addPath(text(folder)));
    EXPECT_FALSE(watcher.addPath(text(folder))) << "watched already";
    EXPECT_EQ(watcher.directories(), QStringList{text(folder)});
    QStringList changed;
    QObject::connect(&watcher, &LocalPathWatcher::directoryChanged, [&](const QString& path) { changed.append(path); });

    shell("touch -- \"$1/dir$(printf '\\357\\277\\275')/elsewhere\"", folder);
    kestrova::testing::processEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(changed.count(), 0);

    for (const char* script : {"touch -- \"$name/new$(printf '\\377')\"", "mv -- \"$name/new$(printf '\\377')\" \"$name/-moved\"",
                               "rm -- \"$name/-moved\""}) {
        SCOPED_TRACE(script);
        changed.clear();
        shell(script, folder);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
        EXPECT_EQ(changed.last(), text(folder));
    }

    changed.clear();
    shell("rmdir -- \"$name\"", folder);
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(watcher.directories().isEmpty());
    EXPECT_FALSE(watcher.removePath(text(folder)));
}
