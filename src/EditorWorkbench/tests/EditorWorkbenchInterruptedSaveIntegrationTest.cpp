// A save killed at any moment leaves the file whole: the old text or the new one, never a torn or
// empty file, and the temporary file it left behind goes with the next read or save.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A helper process that saves the two texts in turn through the editor's file access, until it is
// killed. On `report` it writes 'w' for every piece of bytes written and 's' for every finished save.
pid_t startSaving(const QUrl& url, const QString& first, const QString& second, int report)
{
    const pid_t child = ::fork();
    if (child != 0) {
        return child;
    }
    EditorWorkbenchFileAccess files;
    files.load(url);
    // A slow disk: the bytes go out in small pieces, so that a kill often lands in the middle.
    files.setWriteFunction([report](int descriptor, const char* bytes, size_t count) -> ssize_t {
        ::usleep(1000);
        const ssize_t written = ::write(descriptor, bytes, std::min<size_t>(count, 64 * 1024));
        const char piece = 'w';
        if (::write(report, &piece, 1) != 1) {
            ::_exit(1);
        }
        return written;
    });
    for (quint64 round = 0;; ++round) {
        if (files.write(url, round % 2 == 0 ? first : second, EditorWorkbenchSaveMode::overwrite).kind
            != EditorWorkbenchSaveOutcome::Kind::saved) {
            ::_exit(1);
        }
        const char done = 's';
        if (::write(report, &done, 1) != 1) {
            ::_exit(1);
        }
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
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = startSaving(url, first, second, report[1]);
        ASSERT_GT(child, 0);
        ::close(report[1]);
        // Let it finish a save or two, then kill it somewhere in the middle of the next one: after
        // that save has written its first piece, however slow the machine is.
        const int savesBeforeKill = 1 + round % 3;
        int saves = 0;
        for (char event = 0; saves < savesBeforeKill || event != 'w';) {
            ASSERT_EQ(::read(report[0], &event, 1), 1);
            saves += event == 's' ? 1 : 0;
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(20'000)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(report[0]);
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
