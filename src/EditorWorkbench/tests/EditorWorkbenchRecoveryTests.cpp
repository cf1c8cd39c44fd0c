// Editor texts that are not on disk outlive the process in a private recovery folder, and the next
// read of their file offers them.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;
using Origin = EditorWorkbenchRecoveredText::Origin;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_recoveryPath = QFile::encodeName(m_folder.filePath(QStringLiteral("state/kestrova/recovered-texts")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(m_folder.path()),
                                                                           QByteArrayLiteral("state/kestrova/recovered-texts"));
        m_files.setRecoveryFolder(m_recovery);
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("work")));
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        return workbenchtest::writeFile(m_folder, QStringLiteral("work/") + name, bytes);
    }

    static void shell(const QString& script, const QString& path)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path}), 0);
    }

    // A fresh reader, as the next launch would have.
    EditorWorkbenchLoadedText loadAfresh(const QUrl& url) const
    {
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        return files.load(url);
    }

    QTemporaryDir m_folder;
    QByteArray m_recoveryPath;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
    EditorWorkbenchFileAccess m_files;
};

} // namespace

TEST_F(RecoveryTest, AHeldBackSaveIsKeptPrivatelyUnderItsExactPathAndOfferedUntilSavedOrDiscarded)
{
    // A name that is not UTF-8: the entry records its bytes, not a lookalike.
    const QByteArray nameBytes = QByteArray("caf\xE9 notes.txt");
    const QByteArray pathBytes = QFile::encodeName(m_folder.filePath(QStringLiteral("work"))) + '/' + nameBytes;
    // The path as the editor holds it: its stray byte escaped.
    const QString path = fileNameEncoding::decode(pathBytes);
    // Another program writing the file.
    const auto writeOutside = [&pathBytes](const QByteArray& bytes) {
        const int descriptor = ::open(pathBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(descriptor);
    };
    writeOutside("first\n");
    const QUrl url = localfilepath::fileURL(path);
    ASSERT_FALSE(m_files.load(url).error);
    writeOutside("from the shell\n");

    ASSERT_EQ(m_files.write(url, QStringLiteral("edited in the editor\n")).kind, Kind::changedOutside);
    struct stat folder {};
    ASSERT_EQ(::stat(m_recoveryPath.constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QList<EditorWorkbenchRecoveryFolder::Entry> entries = m_recovery->entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().path, pathBytes);
    EXPECT_TRUE(entries.first().path.contains(nameBytes));
    EXPECT_EQ(entries.first().text, QByteArray("edited in the editor\n"));

    // The next launch opens the file: the file's text, with the editor's text offered beside it.
    EditorWorkbenchFileAccess next;
    next.setRecoveryFolder(m_recovery);
    const EditorWorkbenchLoadedText loaded = next.load(url);
    EXPECT_EQ(loaded.text, QStringLiteral("from the shell\n"));
    ASSERT_TRUE(loaded.recovered);
    EXPECT_EQ(loaded.recovered->origin, Origin::unsavedEdits);
    EXPECT_EQ(loaded.recovered->text, QStringLiteral("edited in the editor\n"));
    // An autosave of other text meanwhile leaves the offer alone.
    ASSERT_EQ(next.write(url, QStringLiteral("from the shell, typed on\n")).kind, Kind::saved);
    EXPECT_EQ(m_recovery->entries().size(), 1);
    // Kept: gone once the text is on disk.
    next.resolveRecoveredText(url, true);
    ASSERT_EQ(next.write(url, QStringLiteral("edited in the editor\n")).kind, Kind::saved);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
    EXPECT_FALSE(loadAfresh(url).recovered);

    // Discarded: gone at once.
    writeOutside("again\n");
    ASSERT_EQ(next.write(url, QStringLiteral("second edit\n")).kind, Kind::changedOutside);
    EditorWorkbenchFileAccess third;
    third.setRecoveryFolder(m_recovery);
    ASSERT_TRUE(third.load(url).recovered);
    third.resolveRecoveredText(url, false);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
    EXPECT_FALSE(loadAfresh(url).recovered);
}

TEST_F(RecoveryTest, TextsThatReachTheDiskLeaveNothingBehind)
{
    const QString path = write(QStringLiteral("plain.txt"), "one\n");
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);
    // A failed save kept, then saved after all.
    shell(QStringLiteral("rm \"$1\""), path);
    ASSERT_EQ(m_files.write(url, QStringLiteral("two\n")).kind, Kind::removedOutside);
    ASSERT_EQ(m_recovery->entries().size(), 1);
    ASSERT_EQ(m_files.write(url, QStringLiteral("two\n"), EditorWorkbenchSaveMode::overwrite).kind, Kind::saved);
    EXPECT_TRUE(m_recovery->entries().isEmpty());

    // A kept text the file holds by now (written by another editor) is no offer, and goes.
    ASSERT_TRUE(m_recovery->keep(QFile::encodeName(path), "two\n"));
    EXPECT_FALSE(loadAfresh(url).recovered);
    EXPECT_TRUE(m_recovery->entries().isEmpty());

    // The user took the file's text instead.
    m_files.keepUnsavedText(url, QStringLiteral("three\n"));
    ASSERT_EQ(m_recovery->entries().size(), 1);
    m_files.forgetUnsavedText(url);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
}

TEST_F(RecoveryTest, AFileWrittenInPlaceWithoutACopyBesideItIsKeptUntilItsBytesAreOnDisk)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // As nobody: the file is theirs to write, its folder is not; the state folder is theirs.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString path = write(QStringLiteral("shared.cfg"), "level = 1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    const QByteArray state = QFile::encodeName(m_folder.filePath(QStringLiteral("nobody-state")));
    ASSERT_EQ(::mkdir(state.constData(), 0700), 0);
    ASSERT_EQ(::chown(state.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QUrl url = QUrl::fromLocalFile(path);

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(2);
        }
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(state, QByteArrayLiteral("recovered")));
        files.load(url);
        // Killed halfway through the write of the file itself.
        files.setWriteFunction([&report](int descriptor, const char* bytes, size_t count) -> ssize_t {
            [[maybe_unused]] const ssize_t half = ::write(descriptor, bytes, count / 2);
            const char ready = 'r';
            [[maybe_unused]] const ssize_t sent = ::write(report[1], &ready, 1);
            for (;;) {
                ::pause();
            }
        });
        files.write(url, QString(QStringLiteral("level = 2\n")).repeated(1000));
        ::_exit(3);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    ::close(report[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // Nobody's next launch is offered nobody's text...
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(state, QByteArrayLiteral("recovered"));
    EXPECT_EQ(workbenchtest::asUser(*nobody,
                                    [&] {
                                        EditorWorkbenchFileAccess files;
                                        files.setRecoveryFolder(recovery);
                                        const EditorWorkbenchLoadedText loaded = files.load(url);
                                        return loaded.recovered
                                            && loaded.recovered->text == QString(QStringLiteral("level = 2\n")).repeated(1000);
                                    }),
              'y');
    // ...and no one else takes nobody's folder for their own.
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(recovery);
    EXPECT_FALSE(files.load(url).recovered);
}
