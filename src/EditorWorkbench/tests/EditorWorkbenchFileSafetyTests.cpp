// What saving does when the disk, the folder or another program gets in the way: the file keeps its
// last good bytes, and the reason comes back.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

class FileSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        return workbenchtest::writeFile(m_folder, name, bytes);
    }

    static QByteArray read(const QString& path)
    {
        return workbenchtest::readFile(path).value_or(QByteArray("<missing>"));
    }

    // Everything in the folder but the named files.
    QStringList others(const QStringList& expected) const
    {
        QStringList names = QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : expected) {
            names.removeAll(name);
        }
        return names;
    }

    // Another program writing the file, as a shell in a terminal would.
    static void shell(const QString& script, const QString& path)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path}), 0);
    }

    // Loads the file at `path` and saves `text` over it in a child process acting as the user
    // "nobody" (with nobody's group only): 'y' when the save's outcome is the one `expected` names
    // ("saved", "permission denied"), 'n' when it is not, 'l' when the load failed, 'x' when the child
    // could not become that user.
    static char saveAsNobody(const QString& path, const QString& text, const QString& expected)
    {
        return workbenchtest::answerInChild("savesAsNobody", {path, text, expected});
    }

    // Runs the routine `routine` in a child process that ignores SIGXFSZ and may write no file past
    // 4 KiB, as the application sets up its own process; the child must end normally answering 'y'.
    static void expectUnderFileSizeLimit(const char* routine, const QStringList& arguments)
    {
        kestrova::testing::TestChild child = kestrova::testing::startTestChild(routine, arguments);
        ASSERT_GT(child.pid, 0);
        const char verdict = kestrova::testing::readAnswer(child);
        const int status = kestrova::testing::waitForTestChild(child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(verdict, 'y');
    }

    QTemporaryDir m_folder;
    EditorWorkbenchFileAccess m_files;
};

using Kind = EditorWorkbenchSaveOutcome::Kind;

KESTROVA_TEST_CHILD(savesAsNobody)(const QStringList& arguments, int report)
{
    return workbenchtest::asnobody::answer(report, [&] {
        const QUrl url = QUrl::fromLocalFile(arguments.value(0));
        EditorWorkbenchFileAccess files;
        if (files.load(url).error) {
            return 'l';
        }
        const EditorWorkbenchSaveOutcome outcome = files.write(url, arguments.value(1));
        const bool asExpected = arguments.value(2) == QStringLiteral("saved")
            ? outcome.kind == Kind::saved
            : outcome.kind == Kind::failed && outcome.message.contains(arguments.value(2));
        return asExpected ? 'y' : 'n';
    });
}

// A process as the application sets itself up, under a file size limit of 4 KiB: SIGXFSZ ignored.
void limitFileSizes()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Saves 10,000 bytes over the file at `path` under the limit: 'y' when the save fails and says why.
KESTROVA_TEST_CHILD(savesPastTheSizeLimit)(const QStringList& arguments, int report)
{
    limitFileSizes();
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    EditorWorkbenchFileAccess files;
    files.load(url);
    const EditorWorkbenchSaveOutcome outcome = files.write(url, QString(QStringLiteral("x")).repeated(10'000));
    const bool said = outcome.kind == Kind::failed
        && outcome.message.contains(QStringLiteral("file too large for this session's size limit"));
    return workbenchtest::answerAndStay(report, said ? 'y' : 'n', false);
}

// The same with the recovery folder `state`/recovered: 'y' when the message also says the text could
// not be kept for recovery.
KESTROVA_TEST_CHILD(savesAndKeepsPastTheSizeLimit)(const QStringList& arguments, int report)
{
    limitFileSizes();
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(arguments.value(1)),
                                                                                  QByteArrayLiteral("recovered")));
    files.load(url);
    const EditorWorkbenchSaveOutcome outcome = files.write(url, QString(QStringLiteral("x")).repeated(10'000));
    const bool said = outcome.kind == Kind::failed
        && outcome.message.contains(QStringLiteral("file too large for this session's size limit"))
        && outcome.message.contains(QStringLiteral("\"big.log\" is not saved, and could not be kept for recovery: File too large"));
    return workbenchtest::answerAndStay(report, said ? 'y' : 'n', false);
}

// Saves `text` over the file at `path` as the user named `user` (none: as this user) while another
// program rewrites the file as the in-place write opens it: 'y' when the save says the file changed
// outside, 's' when it says saved, 'n' otherwise, 'f' when the rewrite never came, 'l' when the load
// failed, 'x' when the child could not become that user.
char saveWhileTheFileIsRewritten(const QString& path, const QString& text)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray name = QFile::encodeName(path);
    EditorWorkbenchFileAccess files;
    if (files.load(url).error) {
        return 'l';
    }
    bool fired = false;
    files.setSaveStageObserver([&](atomicfilewrite::Stage stage) {
        if (stage == atomicfilewrite::Stage::openedInPlace && !fired) {
            fired = true;
            const int descriptor = ::open(name.constData(), O_WRONLY | O_TRUNC);
            [[maybe_unused]] const ssize_t written = ::write(descriptor, "theirs\n", 7);
            ::close(descriptor);
        }
    });
    const EditorWorkbenchSaveOutcome outcome = files.write(url, text);
    if (!fired) {
        return 'f';
    }
    return outcome.kind == Kind::changedOutside ? 'y' : outcome.kind == Kind::saved ? 's' : 'n';
}

KESTROVA_TEST_CHILD(savesWhileTheFileIsRewritten)(const QStringList& arguments, int report)
{
    if (!workbenchtest::becomeUser(arguments.value(2))) {
        return workbenchtest::answerAndStay(report, 'x', false);
    }
    return workbenchtest::answerAndStay(report, saveWhileTheFileIsRewritten(arguments.value(0), arguments.value(1)), false);
}

} // namespace

TEST_F(FileSafetyTest, AFullDiskKeepsTheOldBytesAndLeavesNoTemporaryFile)
{
    const QString path = write(QStringLiteral("notes.txt"), "first version\n");
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);
    // The disk fills up after a few bytes of the new text.
    qsizetype room = 5;
    m_files.setWriteFunction([&room](int descriptor, const char* bytes, size_t count) -> ssize_t {
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t written = ::write(descriptor, bytes, std::min<size_t>(count, size_t(room)));
        room -= written;
        return written;
    });

    const EditorWorkbenchSaveOutcome outcome = m_files.write(url, QStringLiteral("second, longer version\n"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("no space"))) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(read(path), QByteArray("first version\n"));
    EXPECT_EQ(others({QStringLiteral("notes.txt")}), QStringList());

    // Room again: the next save goes through.
    m_files.setWriteFunction({});
    EXPECT_EQ(m_files.write(url, QStringLiteral("second, longer version\n")).kind, Kind::saved);
    EXPECT_EQ(read(path), QByteArray("second, longer version\n"));
}

TEST_F(FileSafetyTest, AHardLinkedFileIsNeverSplitNorLeftTorn)
{
    const QString path = write(QStringLiteral("hosts"), "first version\n");
    const QString other = m_folder.filePath(QStringLiteral("hosts.link"));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);
    // The complete copy is written; writing the file's own bytes (the file with two names) then
    // fails after three bytes, as a disk that fills up meanwhile would make it.
    m_files.setWriteFunction([](int descriptor, const char* bytes, size_t count) -> ssize_t {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || status.st_nlink < 2) {
            return ::write(descriptor, bytes, count);
        }
        if (count > 3) {
            return ::write(descriptor, bytes, 3);
        }
        errno = ENOSPC;
        return -1;
    });

    // The save fails visibly rather than renaming the copy into place under one name only.
    const EditorWorkbenchSaveOutcome outcome = m_files.write(url, QStringLiteral("second, longer version\n"));
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("no space"))) << outcome.message.toStdString();
    EXPECT_EQ(read(path), QByteArray("first version\n"));
    EXPECT_EQ(read(other), QByteArray("first version\n"));
    struct stat first {};
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_nlink, 2u);
    EXPECT_EQ(others({QStringLiteral("hosts"), QStringLiteral("hosts.link")}), QStringList());

    // With room again, both names get the new text.
    m_files.setWriteFunction({});
    EXPECT_EQ(m_files.write(url, QStringLiteral("second, longer version\n")).kind, Kind::saved);
    EXPECT_EQ(read(other), QByteArray("second, longer version\n"));
}

// The same on a real disk that fills up: a 1 MiB file system where the copy fits but the file's own
// new blocks do not.
TEST_F(FileSafetyTest, AHardLinkedFileOnAFullDiskIsNotSavedAndStaysOneWholeFile)
{
    const QByteArray disk = QFile::encodeName(m_folder.filePath(QStringLiteral("disk")));
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "needs to mount a small file system";
    }
    const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });
    const QString path = QFile::decodeName(disk) + QStringLiteral("/data.txt");
    const QString other = QFile::decodeName(disk) + QStringLiteral("/data.link");
    const QByteArray oldBytes = QByteArray("old line\n").repeated(300 * 1024 / 9);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(oldBytes), oldBytes.size());
    }
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);

    const QString newText = QString(QStringLiteral("new line\n")).repeated(600 * 1024 / 9);
    const EditorWorkbenchSaveOutcome outcome = m_files.write(url, newText);
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("no space"))) << outcome.message.toStdString();
    EXPECT_EQ(read(path), oldBytes);
    EXPECT_EQ(read(other), oldBytes);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(QDir(QFile::decodeName(disk)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("data.link"), QStringLiteral("data.txt")}));
}

TEST_F(FileSafetyTest, AChangeMadeWhileTheCopyIsWrittenIsNotSavedOver)
{
    using atomicfilewrite::Stage;
    // Another program writes the file after it was compared: while the copy is flushed, or after the
    // last comparison, right before the copy takes the file's place.
    struct Case {
        const char* name;
        Stage stage;
        bool hardLinked;
        bool newFile;
        const char* script;
        QByteArray onDisk;
    };
    const Case cases[] = {
        {"rewritten while the copy is flushed", Stage::copyWritten, false, false, "printf 'LINE ONE\\n' > \"$1\"",
         "LINE ONE\n"},
        {"rewritten while the copy is flushed, hard-linked (written in place)", Stage::copyWritten, true, false,
         "printf 'LINE ONE\\n' > \"$1\"", "LINE ONE\n"},
        {"appended to after the last comparison", Stage::replacing, false, false, "printf 'appended\\n' >> \"$1\"",
         "line one\nappended\n"},
        {"rewritten with the same size after the last comparison", Stage::replacing, false, false,
         "printf 'LINE ONE\\n' > \"$1\"", "LINE ONE\n"},
        {"replaced by another file after the last comparison", Stage::replacing, false, false,
         "printf 'LINE ONE\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"", "LINE ONE\n"},
        {"made after the last comparison, a new file", Stage::replacing, false, true, "printf 'LINE ONE\\n' > \"$1\"",
         "LINE ONE\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = m_folder.filePath(QStringLiteral("race.txt"));
        const QString other = m_folder.filePath(QStringLiteral("race.link"));
        QFile::remove(path);
        QFile::remove(other);
        if (!test.newFile) {
            write(QStringLiteral("race.txt"), "line one\n");
            // An hour old: any write now gives the file another time, however coarse the clock.
            const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), hourAgo, 0), 0);
        }
        if (test.hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        }
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_FALSE(m_files.load(url).error);
        bool written = false;
        m_files.setSaveStageObserver([&](Stage stage) {
            if (stage == test.stage && !written) {
                written = true;
                shell(QString::fromLatin1(test.script), path);
            }
        });
        const EditorWorkbenchSaveOutcome outcome = m_files.write(url, QStringLiteral("edited\n"));
        m_files.setSaveStageObserver({});
        EXPECT_TRUE(written);
        EXPECT_EQ(outcome.kind, Kind::changedOutside) << outcome.message.toStdString();
        EXPECT_EQ(read(path), test.onDisk);
        EXPECT_EQ(others({QStringLiteral("race.txt"), QStringLiteral("race.link")}), QStringList());
        // Like any change found outside: the editor's text goes over it only when the user says so.
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::changed);
        EXPECT_EQ(m_files.write(url, QStringLiteral("edited\n"), EditorWorkbenchSaveMode::overwrite).kind, Kind::saved);
        EXPECT_EQ(read(path), QByteArray("edited\n"));
        EXPECT_EQ(others({QStringLiteral("race.txt"), QStringLiteral("race.link")}), QStringList());
    }
}

TEST_F(FileSafetyTest, ASaveOverTheSessionsFileSizeLimitFailsAndKeepsTheFile)
{
    const QString path = write(QStringLiteral("big.log"), "short\n");
    // In a child process: the limit and the ignored signal are the process's own, as the
    // application sets them up.
    expectUnderFileSizeLimit("savesPastTheSizeLimit", {path});
    EXPECT_EQ(read(path), QByteArray("short\n"));
    EXPECT_EQ(others({QStringLiteral("big.log")}), QStringList());
}

TEST_F(FileSafetyTest, AVanishedFolderIsNamedAndNothingIsRecreated)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("build/gen")));
    const QString existing = write(QStringLiteral("build/gen/config.h"), "#define A 1\n");
    const QUrl existingURL = QUrl::fromLocalFile(existing);
    const QUrl newURL = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("build/gen/new.h")));
    ASSERT_FALSE(m_files.load(existingURL).error);
    ASSERT_FALSE(m_files.load(newURL).error);
    ASSERT_TRUE(QDir(m_folder.filePath(QStringLiteral("build"))).removeRecursively());

    // The file the editor had read went away with its folder; the new one cannot be made.
    const EditorWorkbenchSaveOutcome gone = m_files.write(existingURL, QStringLiteral("#define A 2\n"));
    EXPECT_EQ(gone.kind, Kind::removedOutside);
    const EditorWorkbenchSaveOutcome missing = m_files.write(newURL, QStringLiteral("#define B 1\n"));
    EXPECT_EQ(missing.kind, Kind::failed);
    EXPECT_TRUE(missing.message.contains(QStringLiteral("folder no longer exists"))) << missing.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_folder.filePath(QStringLiteral("build"))));
}

TEST_F(FileSafetyTest, ChangesByOtherProgramsAreNeverSavedOver)
{
    const struct {
        const char* name;
        // Run with the file's path as $1.
        QString script;
        Kind expected;
        QByteArray onDisk;
    } cases[] = {
        {"appended", QStringLiteral("printf 'from the shell\\n' >> \"$1\""), Kind::changedOutside,
         "line one\nfrom the shell\n"},
        // Same size, and the old modification time put back: only the bytes tell.
        {"same size and time", QStringLiteral("t=$(stat -c %y \"$1\"); printf 'LINE ONE\\n' > \"$1\"; touch -d \"$t\" \"$1\""),
         Kind::changedOutside, "LINE ONE\n"},
        {"replaced by a rename", QStringLiteral("printf 'checked out\\n' > \"$1.new\" && mv \"$1.new\" \"$1\""),
         Kind::changedOutside, "checked out\n"},
        {"deleted", QStringLiteral("rm \"$1\""), Kind::removedOutside, "<missing>"},
        {"moved away", QStringLiteral("mv \"$1\" \"$1.moved\""), Kind::removedOutside, "<missing>"},
        // Only its mode changed: the text is the same, so saving goes on.
        {"mode changed", QStringLiteral("chmod 600 \"$1\""), Kind::saved, "edited\n"},
        {"rewritten with the same bytes", QStringLiteral("printf 'line one\\n' > \"$1\""), Kind::saved, "edited\n"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = write(QStringLiteral("file.txt"), "line one\n");
        QFile::remove(path + QStringLiteral(".moved"));
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_FALSE(m_files.load(url).error);
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::unchanged);
        shell(entry.script, path);

        const EditorWorkbenchDiskState expectedState = entry.expected == Kind::saved ? EditorWorkbenchDiskState::unchanged
            : entry.expected == Kind::removedOutside                                 ? EditorWorkbenchDiskState::removed
                                                                                     : EditorWorkbenchDiskState::changed;
        EXPECT_EQ(m_files.diskState(url), expectedState);
        const EditorWorkbenchSaveOutcome outcome = m_files.write(url, QStringLiteral("edited\n"));
        EXPECT_EQ(outcome.kind, entry.expected) << outcome.message.toStdString();
        EXPECT_EQ(read(path), entry.onDisk);
        if (entry.expected != Kind::saved) {
            EXPECT_TRUE(outcome.message.contains(QStringLiteral("file.txt")));
            // The user chose the editor's text: written over whatever is there.
            EXPECT_EQ(m_files.write(url, QStringLiteral("edited\n"), EditorWorkbenchSaveMode::overwrite).kind, Kind::saved);
            EXPECT_EQ(read(path), QByteArray("edited\n"));
        }
        // After its own write the file is in step again.
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::unchanged);
        EXPECT_EQ(m_files.write(url, QStringLiteral("edited again\n")).kind, Kind::saved);
    }
}

TEST_F(FileSafetyTest, AReadOnlyFileIsNotReplacedAndKeepsItsModeAndOwnerWhenItMayBe)
{
    const QString path = write(QStringLiteral("locked.txt"), "do not touch\n");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    const QUrl url = QUrl::fromLocalFile(path);

    if (::geteuid() != 0) {
        ASSERT_FALSE(m_files.load(url).error);
        const EditorWorkbenchSaveOutcome outcome = m_files.write(url, QStringLiteral("touched\n"));
        EXPECT_EQ(outcome.kind, Kind::failed);
        EXPECT_TRUE(outcome.message.contains(QStringLiteral("permission denied"))) << outcome.message.toStdString();
        EXPECT_EQ(read(path), QByteArray("do not touch\n"));
        EXPECT_EQ(others({QStringLiteral("locked.txt")}), QStringList());
        return;
    }

    // As root: another user may not replace it even though the folder lets them...
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find({}, {m_folder.path()});
    ASSERT_TRUE(nobody);
    EXPECT_EQ(saveAsNobody(path, QStringLiteral("touched\n"), QStringLiteral("permission denied")), 'y');
    EXPECT_EQ(read(path), QByteArray("do not touch\n"));
    EXPECT_EQ(others({QStringLiteral("locked.txt")}), QStringList());

    // ...while root's own save keeps the file's mode, owner and group.
    ASSERT_EQ(::chown(name.constData(), nobody->uid, nobody->gid), 0);
    ASSERT_FALSE(m_files.load(url).error);
    ASSERT_EQ(m_files.write(url, QStringLiteral("root was here\n")).kind, Kind::saved);
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(after.st_uid, nobody->uid);
    EXPECT_EQ(after.st_gid, nobody->gid);
    EXPECT_EQ(read(path), QByteArray("root was here\n"));
}

// A file this user may write but whose folder or owner a replacement would not keep is rewritten in
// place: its text changes, its mode, owner and group stay, and nothing is left beside it.
TEST_F(FileSafetyTest, WritableFilesThatAReplacementWouldChangeAreSavedInPlace)
{
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find();
    if (!nobody) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct Case {
        const char* why;
        QString name;
        QByteArray before;
        bool groupIsNobodys; // else root's
        mode_t mode;
        mode_t folderMode;
        QString after;
    };
    const Case cases[] = {
        // The file is writable for its group; the folder, like the folders above it, only for root.
        {"a group-writable file in a folder the user may not write", QStringLiteral("shared.cfg"), "level = 1\n",
         true, 0664, 0755, QStringLiteral("level = 2, longer\n")},
        // A replacement would belong to the writer.
        {"another user's writable file", QStringLiteral("team.md"), "# Team\n", false, 0666, 0777,
         QStringLiteral("# Team\n\nnobody\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const QString path = write(c.name, c.before);
        const QByteArray name = QFile::encodeName(path);
        const gid_t group = c.groupIsNobodys ? nobody->gid : 0;
        ASSERT_EQ(::chown(name.constData(), 0, group), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), c.folderMode), 0);

        EXPECT_EQ(saveAsNobody(path, c.after, QStringLiteral("saved")), 'y');
        EXPECT_EQ(read(path), c.after.toUtf8());
        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_gid, group);
        EXPECT_EQ(others({c.name}), QStringList());
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST_F(FileSafetyTest, TemporaryFilesOfInterruptedSavesAreRecognisedAndRemoved)
{
    const QString path = write(QStringLiteral("draft.md"), "# Draft\n");
    const QUrl url = QUrl::fromLocalFile(path);
    // A writer that is gone (no such process), one that still runs (this one's parent), and files
    // that merely look alike.
    const QByteArray prefix = atomicfilewrite::temporaryPrefix(QFile::encodeName(path));
    const QString stray = m_folder.filePath(QString::fromUtf8(prefix) + QStringLiteral("2147483646-AbC123"));
    const QString running = m_folder.filePath(QString::fromUtf8(prefix) + QString::number(::getppid()) + QStringLiteral("-XyZ789"));
    const QString alike = m_folder.filePath(QStringLiteral(".draft.md.kestrova-save-notes"));
    const QString otherFile = m_folder.filePath(QStringLiteral(".other.md.kestrova-save-2147483646-AbC123"));
    for (const QString& file : {stray, running, alike, otherFile}) {
        write(QFileInfo(file).fileName(), "partial");
    }
    EXPECT_TRUE(QFileInfo(stray).fileName().startsWith(QStringLiteral(".draft.md.kestrova-save-")));

    ASSERT_FALSE(m_files.load(url).error);
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo::exists(alike));
    EXPECT_TRUE(QFileInfo::exists(otherFile));

    write(QFileInfo(stray).fileName(), "partial");
    ASSERT_EQ(m_files.write(url, QStringLiteral("# Draft 2\n")).kind, Kind::saved);
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_EQ(others({QStringLiteral("draft.md"), QFileInfo(running).fileName(), QFileInfo(alike).fileName(),
                      QFileInfo(otherFile).fileName()}),
              QStringList());
}

// A file rewritten in place (here: one with two names) is compared with what the editor read
// immediately before its first byte is written, and what is there is compared with what was written
// afterwards: another program's write at either point is a held conflict with the editor's text
// kept for recovery, never a save.
TEST_F(FileSafetyTest, AnOutsideWriteDuringAnInPlaceSaveIsAConflictNotASave)
{
    const QByteArray state = QFile::encodeName(m_folder.filePath(QStringLiteral("state")));
    ASSERT_EQ(::mkdir(state.constData(), 0700), 0);
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(state, QByteArrayLiteral("recovered"));
    m_files.setRecoveryFolder(recovery);
    const QByteArray oldBytes = QByteArray("old line\n").repeated(2000);
    const QString editorText = QString(QStringLiteral("new line\n")).repeated(3000);
    enum class When { afterTheReadBack, duringTheWrite };
    for (const When when : {When::afterTheReadBack, When::duringTheWrite}) {
        SCOPED_TRACE(when == When::afterTheReadBack ? "after the read-back" : "during the write");
        const QString path = write(QStringLiteral("hosts"), oldBytes);
        const QString other = m_folder.filePath(QStringLiteral("hosts.link"));
        QFile::remove(other);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_FALSE(m_files.load(url).error);
        // Another program writes over the start of the file, in place.
        const auto writeOutside = [&path] { shell(QStringLiteral("printf 'OUTSIDE' 1<> \"$1\""), path); };
        bool fired = false;
        if (when == When::afterTheReadBack) {
            m_files.setSaveStageObserver([&](atomicfilewrite::Stage stage) {
                if (stage == atomicfilewrite::Stage::readBack) {
                    writeOutside();
                    fired = true;
                }
            });
        } else {
            m_files.setWriteFunction([&](int descriptor, const char* bytes, size_t count) -> ssize_t {
                struct stat status {};
                if (fired || ::fstat(descriptor, &status) != 0 || status.st_nlink < 2) {
                    return ::write(descriptor, bytes, count);
                }
                const ssize_t half = ::write(descriptor, bytes, count / 2);
                writeOutside();
                fired = true;
                return half;
            });
        }
        const EditorWorkbenchSaveOutcome outcome = m_files.write(url, editorText);
        m_files.setSaveStageObserver({});
        m_files.setWriteFunction({});
        ASSERT_TRUE(fired);
        EXPECT_EQ(outcome.kind, Kind::changedOutside) << outcome.message.toStdString();
        const QByteArray onDisk = read(path);
        EXPECT_NE(onDisk, editorText.toUtf8());
        EXPECT_TRUE(onDisk.contains("OUTSIDE"));
        if (when == When::afterTheReadBack) {
            // Nothing of the save was written over it.
            EXPECT_EQ(onDisk, "OUTSIDE" + oldBytes.mid(7));
        }
        EXPECT_EQ(read(other), onDisk);
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = recovery->find(QFile::encodeName(path));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, editorText.toUtf8());
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::changed);
        EXPECT_EQ(others({QStringLiteral("hosts"), QStringLiteral("hosts.link"), QStringLiteral("state")}), QStringList());
        recovery->remove(QFile::encodeName(path));
    }
}

// Under a file size limit the save fails, and keeping its text for recovery fails the same way:
// the message says the text is kept nowhere.
TEST_F(FileSafetyTest, AFailedKeepForRecoveryIsSaid)
{
    const QString path = write(QStringLiteral("big.log"), "short\n");
    const QByteArray state = QFile::encodeName(m_folder.filePath(QStringLiteral("state")));
    ASSERT_EQ(::mkdir(state.constData(), 0700), 0);
    expectUnderFileSizeLimit("savesAndKeepsPastTheSizeLimit", {path, QFile::decodeName(state)});
    EXPECT_EQ(read(path), QByteArray("short\n"));
    // The failed keep left nothing behind.
    EXPECT_EQ(QDir(m_folder.filePath(QStringLiteral("state/recovered"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The copy that takes a file's place never has more access than the file, not even while it is
// empty: a private file's new text is never readable by others, even for a moment. Nor may anyone
// else write it, whatever the file allows: the copy is the writer's own until it is the file.
TEST_F(FileSafetyTest, TheCopyIsPrivateAndNeverWiderThanTheFileFromItsFirstByte)
{
    // The umask of a group that shares its files.
    const mode_t previous = ::umask(002);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444), mode_t(0664), mode_t(0666)}) {
        SCOPED_TRACE(mode);
        const QString path = write(QStringLiteral("secret.txt"), "old\n");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_FALSE(m_files.load(QUrl::fromLocalFile(path)).error);
        QList<mode_t> seen;
        m_files.setSaveStageObserver([&](atomicfilewrite::Stage stage) {
            if (stage != atomicfilewrite::Stage::copyCreated) {
                return;
            }
            for (const QString& name : others({QStringLiteral("secret.txt")})) {
                struct stat status {};
                if (::lstat(QFile::encodeName(m_folder.filePath(name)).constData(), &status) == 0) {
                    seen.append(status.st_mode & 07777);
                }
            }
        });
        const EditorWorkbenchSaveOutcome outcome = m_files.write(QUrl::fromLocalFile(path), QStringLiteral("new\n"));
        m_files.setSaveStageObserver({});
        if (mode == 0444 && ::geteuid() != 0) {
            EXPECT_EQ(outcome.kind, Kind::failed);
            continue;
        }
        EXPECT_EQ(outcome.kind, Kind::saved) << outcome.message.toStdString();
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first() & ~mode, 0u) << "the copy was made with mode " << std::oct << seen.first();
        EXPECT_EQ(seen.first() & 077, 0u) << "the copy was made with mode " << std::oct << seen.first();
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
    }
}

// Every road that writes a file in place (a hard-linked file, another user's file in a folder the
// writer may write, a file in a folder the writer may not write) meets another program that rewrites
// the file, shorter, right as the in-place write opens it: the save is a held conflict, the other
// program's text stays, the file keeps its owner, and nothing is left beside it. Never "saved", and
// never the writer's own copy renamed over the file.
TEST_F(FileSafetyTest, AFileRewrittenAsItsInPlaceWriteBeginsIsAConflictOnEveryInPlaceRoad)
{
    const std::optional<workbenchtest::asnobody::User> nobody = workbenchtest::asnobody::find();
    struct Road {
        const char* name;
        bool hardLinked;
        // Written by nobody: the file is root's (group nobody's when `groupIsNobodys`).
        bool asNobody;
        bool groupIsNobodys;
        mode_t fileMode;
        mode_t folderMode;
    };
    const Road roads[] = {
        {"a hard-linked file", true, false, false, 0644, 0700},
        {"another user's file in a folder the writer may write", false, true, false, 0666, 0777},
        {"a group's file in a folder the writer may not write", false, true, true, 0664, 0755},
    };
    const QByteArray oldBytes("the old text of the file, long enough to shrink\n");
    const QString editorText = QStringLiteral("the editor's text\n");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        if (road.asNobody && !nobody) {
            continue;
        }
        const QString path = write(QStringLiteral("shared.txt"), oldBytes);
        const QByteArray name = QFile::encodeName(path);
        const QString link = m_folder.filePath(QStringLiteral("shared.link"));
        QFile::remove(link);
        if (road.hardLinked) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(link).constData()), 0);
        }
        const gid_t group = road.groupIsNobodys ? nobody->gid : ::getegid();
        ASSERT_EQ(::chown(name.constData(), ::geteuid(), group), 0);
        ASSERT_EQ(::chmod(name.constData(), road.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), road.folderMode), 0);
        EXPECT_EQ(road.asNobody ? workbenchtest::answerInChild("savesWhileTheFileIsRewritten",
                                                               {path, editorText, QStringLiteral("nobody")})
                                : saveWhileTheFileIsRewritten(path, editorText),
                  'y');
        EXPECT_EQ(read(path), QByteArray("theirs\n"));
        struct stat after {};
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_uid, ::geteuid());
        EXPECT_EQ(after.st_gid, group);
        EXPECT_EQ(after.st_mode & 07777, road.fileMode);
        EXPECT_EQ(others({QStringLiteral("shared.txt"), QStringLiteral("shared.link")}), QStringList());
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0700), 0);
    }
}

// On a file system that keeps whole seconds (ext4 made with 128-byte inodes), every kind of save
// lands as "saved", again and again within the same second, and a change by another program
// within that second is still found. Where no such file system can be mounted, a writer that
// keeps its own marks in whole seconds stands in for it.
TEST_F(FileSafetyTest, SavesOnAFileSystemWithWholeSecondTimesAreNotTakenForOutsideChanges)
{
    QString disk = m_folder.filePath(QStringLiteral("disk"));
    const QByteArray diskName = QFile::encodeName(disk);
    ASSERT_EQ(::mkdir(diskName.constData(), 0755), 0);
    const QString image = m_folder.filePath(QStringLiteral("disk.img"));
    bool mounted = false;
    if (::geteuid() == 0 && QFile::exists(QStringLiteral("/sbin/mkfs.ext4"))) {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(8 * 1024 * 1024));
        file.close();
        mounted = QProcess::execute(QStringLiteral("/sbin/mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"),
                                                                      QStringLiteral("-I"), QStringLiteral("128"), image})
                == 0
            && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, disk}) == 0;
    }
    const auto unmount = qScopeGuard([&] {
        if (mounted) {
            ::umount2(diskName.constData(), MNT_DETACH);
        }
    });
    // Without the mount: times set by the save itself are kept in whole seconds.
    if (!mounted) {
        m_files.setTimeSetter([](int descriptor, const struct timespec times[2]) {
            struct timespec coarse[2] = {times[0], times[1]};
            for (struct timespec& time : coarse) {
                if (time.tv_nsec != UTIME_NOW && time.tv_nsec != UTIME_OMIT) {
                    time.tv_nsec = 0;
                }
            }
            return ::futimens(descriptor, coarse);
        });
    }
    for (const bool hardLinked : {true, false}) {
        SCOPED_TRACE(hardLinked ? "hard-linked, written in place" : "replaced by its copy");
        const QString path = disk + QStringLiteral("/whole-seconds.txt");
        const QString link = disk + QStringLiteral("/whole-seconds.link");
        QFile::remove(path);
        QFile::remove(link);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("first\n");
        }
        if (hardLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        }
        if (mounted) {
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            ASSERT_EQ(status.st_mtim.tv_nsec, 0) << "the image keeps finer times than whole seconds";
        }
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_FALSE(m_files.load(url).error);
        for (int round = 0; round < 3; ++round) {
            const QString text = QStringLiteral("edit %1\n").arg(round);
            const EditorWorkbenchSaveOutcome outcome = m_files.write(url, text);
            EXPECT_EQ(outcome.kind, Kind::saved) << round << ": " << outcome.message.toStdString();
            EXPECT_EQ(read(path), text.toUtf8());
        }
        // The user's "keep the editor's text" lands too.
        EXPECT_EQ(m_files.write(url, QStringLiteral("kept\n"), EditorWorkbenchSaveMode::overwrite).kind, Kind::saved);
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::unchanged);
        // Another program's write of the same size, within the same second, is still a change.
        shell(QStringLiteral("printf 'KEPT\\n' 1<> \"$1\""), path);
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::changed);
        EXPECT_EQ(m_files.write(url, QStringLiteral("later\n")).kind, Kind::changedOutside);
        EXPECT_EQ(read(path), QByteArray("KEPT\n"));
    }
}
