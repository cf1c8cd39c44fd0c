// A save killed at any moment leaves the file whole: the old text or the new one, never a torn or
// empty file, and the temporary file it left behind goes with the next read or save.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "TestSupport/TestChild.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A helper process that saves the two texts in turn over the file at `path` through the editor's file
// access, until it is killed. It reports 'w' for every piece of bytes written and 's' for every
// finished save.
KESTROVA_TEST_CHILD(savesInTurn)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    EditorWorkbenchFileAccess files;
    files.load(url);
    // A slow disk: the bytes go out in small pieces, so that a kill often lands in the middle.
    files.setWriteFunction([report](int descriptor, const char* bytes, size_t count) -> ssize_t {
        ::usleep(1000);
        const ssize_t written = ::write(descriptor, bytes, std::min<size_t>(count, 64 * 1024));
        kestrova::testing::answer(report, 'w');
        return written;
    });
    for (quint64 round = 0;; ++round) {
        if (files.write(url, arguments.value(1 + int(round % 2)), EditorWorkbenchSaveMode::overwrite).kind
            != EditorWorkbenchSaveOutcome::Kind::saved) {
            return 1;
        }
        kestrova::testing::answer(report, 's');
    }
}

} // namespace

TEST(InterruptedSaveIntegrationTest, AKillDuringAutosaveNeverLeavesATornOrEmptyFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("big file.txt"));
    const QString first = QString(QStringLiteral("first line of a long text\n")).repeated(80'000);
    const QString second = QString(QStringLiteral("SECOND\n")).repeated(250'000);
    const QByteArray firstBytes = first.toUtf8();
    const QByteArray secondBytes = second.toUtf8();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(firstBytes);
    }
    const QUrl url = QUrl::fromLocalFile(path);

    int strayCopiesSeen = 0;
    for (int round = 0; round < 12; ++round) {
        kestrova::testing::TestChild child = kestrova::testing::startTestChild("savesInTurn", {path, first, second});
        ASSERT_GT(child.pid, 0);
        // Let it finish a save or two, then kill it somewhere in the middle of the next one: after
        // that save has written its first piece, however slow the machine is.
        const int savesBeforeKill = 1 + round % 3;
        int saves = 0;
        for (char event = 0; saves < savesBeforeKill || event != 'w';) {
            ASSERT_EQ(::read(child.report, &event, 1), 1);
            saves += event == 's' ? 1 : 0;
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(20'000)));
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        const int status = kestrova::testing::waitForTestChild(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the helper stopped by itself: " << status;

        const QByteArray onDisk = readAll(path);
        ASSERT_TRUE(onDisk == firstBytes || onDisk == secondBytes)
            << "round " << round << ": " << onDisk.size() << " bytes on disk";
        strayCopiesSeen += QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size() - 1;
    }
    // Some kill landed while a temporary copy existed (else the test proved nothing about them).
    EXPECT_GT(strayCopiesSeen, 0);

    // Opening the file again clears what the killed writers left behind.
    EditorWorkbenchFileAccess files;
    EXPECT_FALSE(files.load(url).error);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big file.txt")});
}

namespace {

// Where a helper writing a file in place stops until it is killed.
enum class StopAt {
    halfTheCopy,
    copyWritten,
    copyMarkedComplete,
    halfTheFileInPlace,
    writtenInPlace,
};

// A helper process that loads the file at `path` and saves `text` over it through the editor's file
// access, and reports 'r' and waits to be killed once it reaches the StopAt numbered `stop`.
KESTROVA_TEST_CHILD(savesUntilItsStop)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    const auto stop = StopAt(arguments.value(2).toInt());
    const auto halt = [report] {
        kestrova::testing::answer(report, 'r');
        for (;;) {
            ::pause();
        }
    };
    EditorWorkbenchFileAccess files;
    files.load(url);
    files.setWriteFunction([stop, halt](int descriptor, const char* bytes, size_t count) -> ssize_t {
        // The copy has one name; the file itself has two (it is hard-linked).
        struct stat status {};
        const bool inPlace = ::fstat(descriptor, &status) == 0 && status.st_nlink > 1;
        if ((stop == StopAt::halfTheCopy && !inPlace) || (stop == StopAt::halfTheFileInPlace && inPlace)) {
            const ssize_t written = ::write(descriptor, bytes, count / 2);
            ::fsync(descriptor);
            (void)written;
            halt();
        }
        return ::write(descriptor, bytes, count);
    });
    files.setSaveStageObserver([stop, halt](atomicfilewrite::Stage stage) {
        if ((stop == StopAt::copyWritten && stage == atomicfilewrite::Stage::copyWritten)
            || (stop == StopAt::copyMarkedComplete && stage == atomicfilewrite::Stage::copyMarkedComplete)
            || (stop == StopAt::writtenInPlace && stage == atomicfilewrite::Stage::writtenInPlace)) {
            halt();
        }
    });
    files.write(url, arguments.value(1), EditorWorkbenchSaveMode::overwrite);
    return 3;
}

} // namespace

// A file written in place (here one with two names) and a writer killed at any point of that write:
// the next read finds the new text on disk or offers it, and never leaves the old name pointing at a
// torn file with the whole text gone.
TEST(InterruptedSaveIntegrationTest, AKillAtAnyStageOfAnInPlaceSaveNeverLosesTheNewText)
{
    const struct {
        const char* name;
        StopAt stop;
    } stages[] = {
        {"half the copy", StopAt::halfTheCopy},
        {"copy written", StopAt::copyWritten},
        {"copy marked complete", StopAt::copyMarkedComplete},
        {"half the file in place", StopAt::halfTheFileInPlace},
        {"written in place", StopAt::writtenInPlace},
    };
    const QString oldText = QString(QStringLiteral("old line of the file\n")).repeated(5'000);
    const QString newText = QString(QStringLiteral("NEW\n")).repeated(40'000);
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("hosts"));
        const QString other = folder.filePath(QStringLiteral("hosts.link"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(oldText.toUtf8());
        }
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        const QUrl url = QUrl::fromLocalFile(path);

        kestrova::testing::TestChild child
            = kestrova::testing::startTestChild("savesUntilItsStop", {path, newText, QString::number(int(stage.stop))});
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(kestrova::testing::readAnswer(child), 'r') << "the helper ended before its stop";
        ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
        kestrova::testing::waitForTestChild(child);

        const QByteArray onDisk = readAll(path);
        const bool torn = onDisk != oldText.toUtf8() && onDisk != newText.toUtf8();
        EditorWorkbenchFileAccess files;
        const EditorWorkbenchLoadedText loaded = files.load(url);
        ASSERT_FALSE(loaded.error) << loaded.error->toStdString();
        const bool newTextOnDisk = onDisk == newText.toUtf8();
        const bool newTextOffered = loaded.recovered && loaded.recovered->text == newText
            && loaded.recovered->origin == EditorWorkbenchRecoveredText::Origin::interruptedSave;
        if (stage.stop == StopAt::halfTheCopy || stage.stop == StopAt::copyWritten) {
            // Nothing was written to the file yet: the old text, and a copy no one will miss.
            EXPECT_EQ(onDisk, oldText.toUtf8());
            EXPECT_FALSE(loaded.recovered);
            EXPECT_EQ(loaded.text, oldText);
        } else {
            EXPECT_TRUE(newTextOnDisk || newTextOffered) << onDisk.size() << " bytes on disk";
        }
        if (torn) {
            // A torn file comes with the whole new text offered beside it (shown in its place when
            // the torn bytes are no text the editor opens).
            EXPECT_TRUE(newTextOffered);
            EXPECT_TRUE(loaded.text == newText || loaded.text.toUtf8() == onDisk);
        }
        EXPECT_EQ(readAll(other), onDisk) << "the two names are still one file";
        // Partial copies go; the complete one stays only while it holds a text the file does not.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.size(), loaded.recovered ? 3 : 2) << left.join(QLatin1Char(' ')).toStdString();

        if (loaded.recovered) {
            // Kept: saved over the torn file, and the copy goes once it is on disk.
            files.resolveRecoveredText(url, true);
            ASSERT_EQ(files.write(url, loaded.recovered->text).kind, EditorWorkbenchSaveOutcome::Kind::saved);
            EXPECT_EQ(readAll(path), newText.toUtf8());
            EXPECT_EQ(readAll(other), newText.toUtf8());
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                      (QStringList{QStringLiteral("hosts"), QStringLiteral("hosts.link")}));
        }
    }
}
