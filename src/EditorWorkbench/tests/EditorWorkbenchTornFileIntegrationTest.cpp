// A save killed while it rewrites a file in place, whatever the file's mode, owner or folder: the next
// read recognises the torn file (no NUL bytes need to show it) and offers the whole new text, and
// nothing the writer made is left beside the file once that text is kept.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// Who writes the file, and where it lies.
enum class Setting {
    // The writer's own file with a second name (hard links force the in-place write).
    hardLinked,
    // A colleague's file in a group folder marked setgid, both writable by the group the writer is in.
    colleaguesFileInSetgidGroupFolder,
    // Another user's file that everyone may write, in a folder everyone may write (sticky).
    anotherUsersFile,
};

struct Case {
    const char* name;
    Setting setting;
    mode_t fileMode;
    mode_t umask;
};

int trialsPerCase()
{
    // Raised by hand to measure (e.g. 100); kept small in the suite.
    if (const char* trials = std::getenv("KESTROVA_TORN_SAVE_TRIALS")) {
        return std::max(1, std::atoi(trials));
    }
    return 6;
}

// What the next reader finds, as the writer's user: 't' a torn file offered as it should be, 'y' a
// whole file; otherwise what went wrong ('E' not opened, 'T' torn and not offered, 'R' an offer
// beside a whole file, 'S' the kept text not saved, 'L' something left beside the file).
char checkAfterKill(const QString& folder, const QString& path, const QByteArray& oldBytes, const QString& newText)
{
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray onDisk = workbenchtest::readFile(path).value_or(QByteArray());
    const QByteArray newBytes = newText.toUtf8();
    const bool torn = onDisk != oldBytes && onDisk != newBytes;
    EditorWorkbenchFileAccess files;
    const EditorWorkbenchLoadedText loaded = files.load(url);
    if (loaded.error) {
        return 'E';
    }
    if (torn && !(loaded.recovered && loaded.recovered->text == newText && loaded.text == newText)) {
        return 'T';
    }
    if (onDisk == newBytes && loaded.recovered) {
        return 'R';
    }
    if (loaded.recovered) {
        files.resolveRecoveredText(url, true);
        if (files.write(url, loaded.recovered->text).kind != EditorWorkbenchSaveOutcome::Kind::saved) {
            return 'S';
        }
    }
    if (!QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".kestrova-save-")).isEmpty()) {
        return 'L';
    }
    return torn ? 't' : 'y';
}

// A writer that loads the file at `path` and saves `text` over it, slowly, as the user named
// `user` (none: as this user), under the umask `mask` (octal). It reports 'p' for every piece written
// into the file itself.
KESTROVA_TEST_CHILD(savesSlowly)(const QStringList& arguments, int report)
{
    const QString path = arguments.value(0);
    if (!workbenchtest::becomeUser(arguments.value(2))) {
        return 4;
    }
    ::umask(mode_t(arguments.value(3).toUInt(nullptr, 8)));
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0) {
        return 5;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    EditorWorkbenchFileAccess files;
    if (files.load(url).error) {
        return 6;
    }
    files.setWriteFunction([report, inode = file.st_ino](int descriptor, const char* bytes, size_t count) -> ssize_t {
        ::usleep(2000);
        const ssize_t written = ::write(descriptor, bytes, std::min<size_t>(count, 8 * 1024));
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && status.st_ino == inode) {
            kestrova::testing::answer(report, 'p');
        }
        return written;
    });
    files.write(url, arguments.value(1), EditorWorkbenchSaveMode::overwrite);
    return 3;
}

// checkAfterKill(folder, path, old bytes, new text) as the user named `user`: its verdict, 'x' when
// the child could not become that user.
KESTROVA_TEST_CHILD(checksAfterKill)(const QStringList& arguments, int report)
{
    if (!workbenchtest::becomeUser(arguments.value(0))) {
        return workbenchtest::answerAndStay(report, 'x', false);
    }
    const char verdict = checkAfterKill(arguments.value(1), arguments.value(2), arguments.value(3).toLatin1(),
                                        arguments.value(4));
    return workbenchtest::answerAndStay(report, verdict, false);
}

} // namespace

TEST(TornFileIntegrationTest, EveryTornInPlaceSaveIsOfferedAndLeavesNothingBehindWhateverTheFileMode)
{
    const Case cases[] = {
        {"hard-linked 0644", Setting::hardLinked, 0644, 022},
        {"hard-linked 0664 under a 002 umask", Setting::hardLinked, 0664, 002},
        {"hard-linked 0666 under a 002 umask", Setting::hardLinked, 0666, 002},
        {"a colleague's 0664 file in a setgid group folder", Setting::colleaguesFileInSetgidGroupFolder, 0664, 002},
        {"another user's 0666 file", Setting::anotherUsersFile, 0666, 022},
    };
    const passwd* nobody = ::getpwnam("nobody");
    // Old and new texts differ from their first byte; the new one is shorter, so a torn file is a
    // new head on an old tail, with no NUL byte in it.
    const QByteArray oldBytes = QByteArray("an old line of the file\n").repeated(5'000);
    const QString newText = QString(QStringLiteral("A NEW LINE\n")).repeated(9'000);
    const int trials = trialsPerCase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool otherUser = c.setting != Setting::hardLinked;
        if (otherUser && (::geteuid() != 0 || nobody == nullptr)) {
            // Needs root to act as a second user.
            continue;
        }
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QString folder = root.filePath(QStringLiteral("shared"));
        const QByteArray folderName = QFile::encodeName(folder);
        ASSERT_EQ(::mkdir(folderName.constData(), 0755), 0);
        if (c.setting == Setting::colleaguesFileInSetgidGroupFolder) {
            ASSERT_EQ(::chown(folderName.constData(), 0, nobody->pw_gid), 0);
            ASSERT_EQ(::chmod(folderName.constData(), 02775), 0);
        } else if (c.setting == Setting::anotherUsersFile) {
            ASSERT_EQ(::chmod(folderName.constData(), 01777), 0);
        }
        const QString path = folder + QStringLiteral("/notes.txt");
        const QByteArray name = QFile::encodeName(path);
        const QByteArray linkName = QFile::encodeName(folder + QStringLiteral("/notes.link"));
        const passwd* writer = otherUser ? nobody : nullptr;
        int torn = 0;
        for (int trial = 0; trial < trials; ++trial) {
            SCOPED_TRACE(trial);
            ::unlink(name.constData());
            ::unlink(linkName.constData());
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_EQ(file.write(oldBytes), oldBytes.size());
            }
            ASSERT_EQ(::chmod(name.constData(), c.fileMode), 0);
            if (c.setting == Setting::hardLinked) {
                ASSERT_EQ(::link(name.constData(), linkName.constData()), 0);
            } else if (c.setting == Setting::colleaguesFileInSetgidGroupFolder) {
                ASSERT_EQ(::chown(name.constData(), 0, nobody->pw_gid), 0);
            }

            const QString user = writer != nullptr ? QString::fromLocal8Bit(writer->pw_name) : QString();
            kestrova::testing::TestChild child = kestrova::testing::startTestChild(
                "savesSlowly", {path, newText, user, QString::number(c.umask, 8)});
            ASSERT_GT(child.pid, 0);
            // Killed after a few pieces of the in-place write, a different number each trial.
            const int piecesBeforeKill = 1 + trial % 9;
            for (int pieces = 0; pieces < piecesBeforeKill;) {
                char event = 0;
                ASSERT_EQ(::read(child.report, &event, 1), 1) << "the writer ended before writing in place";
                pieces += event == 'p' ? 1 : 0;
            }
            ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
            kestrova::testing::waitForTestChild(child);

            const char verdict = writer != nullptr
                ? workbenchtest::answerInChild("checksAfterKill", {user, folder, path, QString::fromLatin1(oldBytes), newText})
                : checkAfterKill(folder, path, oldBytes, newText);
            EXPECT_TRUE(verdict == 't' || verdict == 'y') << "verdict " << verdict;
            torn += verdict == 't' ? 1 : 0;
            // The file keeps its owner, group and mode, and its names stay one file.
            struct stat after {};
            ASSERT_EQ(::stat(name.constData(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, c.fileMode);
            EXPECT_EQ(after.st_uid, ::geteuid());
            if (c.setting == Setting::hardLinked) {
                EXPECT_EQ(after.st_nlink, 2u);
            }
        }
        // Most kills land in the middle of the in-place write (else the case proved nothing).
        EXPECT_GT(torn, 0);
    }
}
