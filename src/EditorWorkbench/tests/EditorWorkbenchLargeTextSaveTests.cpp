// Saving a text of several MiB: its bytes are made and written a chunk at a time, whichever way the
// save reaches the disk, and a disk that fills up part way loses neither the file nor the text.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include "EditorEngine/FrozenTextUtf8.h"
#include "EditorEngine/TextBuffer.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

// A text of more than two chunks in UTF-8, of characters of every width, held in several pieces (an
// edit in its middle), so that chunks end inside characters and pieces end inside chunks.
FrozenText largeText()
{
    const QString line = QStringLiteral("line \u00e9\u6587\U0001F600 tail\r\n");
    QString text;
    const qsizetype lines = (2 * frozenutf8::kChunkBytes + 700'000) / line.toUtf8().size();
    text.reserve(lines * line.size());
    for (qsizetype index = 0; index < lines; ++index) {
        text += line;
    }
    TextBuffer buffer(text);
    buffer.replace(buffer.utf16Length() / 2, 0, QStringLiteral("\u00e9dit"));
    return buffer.frozenText();
}

// Every write the file access makes, and the largest one.
struct Writes {
    qint64 total = 0;
    size_t largest = 0;
    int calls = 0;

    atomicfilewrite::WriteFunction function()
    {
        return [this](int descriptor, const char* bytes, size_t count) {
            const ssize_t done = ::write(descriptor, bytes, count);
            ++calls;
            largest = std::max(largest, count);
            if (done > 0) {
                total += done;
            }
            return done;
        };
    }
};

class LargeTextSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
        m_files.setRecoveryFolder(m_recovery);
        m_files.setWriteFunction(m_writes.function());
    }

    static QByteArray read(const QString& path)
    {
        return workbenchtest::readFile(path).value_or(QByteArray("<missing>"));
    }

    QTemporaryDir m_folder;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
    EditorWorkbenchFileAccess m_files;
    Writes m_writes;
};

// Every road a save takes to the disk writes exactly the text's bytes, keeps the file's mode and
// owner, and records what it wrote (the file is then unchanged as the editor knows it). Through a
// temporary copy no write is handed more than a chunk; a file rewritten in place takes its bytes whole.
TEST_F(LargeTextSaveTest, EverySaveRoadWritesTheWholeTextAChunkAtATime)
{
    const FrozenText text = largeText();
    const QByteArray expected = *text.toUtf8();
    ASSERT_GT(expected.size(), 2 * frozenutf8::kChunkBytes);
    const bool root = ::geteuid() == 0;

    enum class Road { checked, overwrite, newFile, byteOrderMark, hardLinked, alreadyThere };
    struct Case {
        const char* name;
        Road road;
        // Through a temporary copy, so a chunk at a time; a file written in place takes every byte at once.
        bool chunked;
    };
    const Case cases[] = {
        {"a checked save over the file", Road::checked, true},
        {"a save over a file the user chose to replace", Road::overwrite, true},
        {"a save that makes the file", Road::newFile, true},
        {"a file beginning with a byte order mark", Road::byteOrderMark, true},
        {"a hard-linked file, rewritten in place", Road::hardLinked, false},
        {"a file another program gave the editor's text", Road::alreadyThere, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString folder = m_folder.filePath(QString::fromLatin1(test.name).replace(u' ', u'-'));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/data.txt");
        const QByteArray name = QFile::encodeName(path);
        const QUrl url = QUrl::fromLocalFile(path);
        const QByteArray prefix = test.road == Road::byteOrderMark ? kByteOrderMark : QByteArray();
        const QByteArray onDisk = prefix + expected;

        if (test.road != Road::newFile) {
            ASSERT_FALSE(workbenchtest::writeFile(m_folder, path.mid(m_folder.path().size() + 1), prefix + "old text\n").isEmpty());
            ASSERT_EQ(::chmod(name.constData(), 0640), 0);
            if (root) {
                ASSERT_EQ(::chown(name.constData(), 4321, 4322), 0);
            }
            if (test.road == Road::hardLinked) {
                ASSERT_EQ(::link(name.constData(), QFile::encodeName(folder + QStringLiteral("/other.txt")).constData()), 0);
            }
            ASSERT_FALSE(m_files.load(url).error);
        }
        if (test.road == Road::alreadyThere) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(onDisk), onDisk.size());
        }
        m_writes = {};
        const EditorWorkbenchSaveMode mode = test.road == Road::overwrite ? EditorWorkbenchSaveMode::overwrite
                                                                          : EditorWorkbenchSaveMode::checked;
        const EditorWorkbenchSaveOutcome outcome = m_files.write(url, text, mode);
        ASSERT_EQ(outcome.kind, Kind::saved) << outcome.message.toStdString();

        EXPECT_TRUE(read(path) == onDisk);
        if (test.road == Road::hardLinked) {
            EXPECT_TRUE(read(folder + QStringLiteral("/other.txt")) == onDisk);
        }
        struct stat status {};
        ASSERT_EQ(::stat(name.constData(), &status), 0);
        if (test.road == Road::newFile) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
        } else {
            EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
            if (root) {
                EXPECT_EQ(status.st_uid, uid_t(4321));
                EXPECT_EQ(status.st_gid, gid_t(4322));
            }
        }
        if (test.road == Road::alreadyThere) {
            // Found there, not written again.
            EXPECT_EQ(m_writes.calls, 0);
        } else if (test.chunked) {
            EXPECT_EQ(m_writes.total, onDisk.size());
            EXPECT_LE(m_writes.largest, size_t(frozenutf8::kChunkBytes));
        }
        EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::unchanged);
        EXPECT_TRUE(m_files.holdsText(url, text));
        // Nothing was kept for recovery, and no temporary file is left.
        EXPECT_FALSE(m_recovery->find(name));
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("data.txt"));
        left.removeAll(QStringLiteral("other.txt"));
        EXPECT_EQ(left, QStringList());
    }
}

// A disk that fills up once more than a chunk of the copy is written: the file keeps its old bytes
// and its mode, no part of the copy is left, and the whole text is kept for recovery; the message
// says the disk is full. With room again the same save writes the text.
TEST_F(LargeTextSaveTest, ADiskFullPartWayLosesNeitherTheFileNorTheText)
{
    const QByteArray disk = QFile::encodeName(m_folder.filePath(QStringLiteral("disk")));
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=6m") != 0) {
        GTEST_SKIP() << "needs to mount a small file system";
    }
    const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });
    const QString path = QFile::decodeName(disk) + QStringLiteral("/data.txt");
    const QByteArray name = QFile::encodeName(path);
    const QByteArray oldBytes = QByteArray("old line\n").repeated(100 * 1024 / 9);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(oldBytes), oldBytes.size());
    }
    ASSERT_EQ(::chmod(name.constData(), 0604), 0);
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);

    const FrozenText text = largeText();
    const QByteArray expected = *text.toUtf8();
    const EditorWorkbenchSaveOutcome outcome = m_files.write(url, text);
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("no space"))) << outcome.message.toStdString();
    // The copy took its first chunk whole and ran out within a later one.
    EXPECT_GT(m_writes.total, frozenutf8::kChunkBytes);
    EXPECT_LT(m_writes.total, expected.size());

    EXPECT_TRUE(read(path) == oldBytes);
    struct stat status {};
    ASSERT_EQ(::stat(name.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0604));
    EXPECT_EQ(QDir(QFile::decodeName(disk)).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.txt")});
    const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = m_recovery->find(name);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->text == expected);
    EXPECT_EQ(m_files.diskState(url), EditorWorkbenchDiskState::unchanged);

    // Room again: the text lands, and what was kept for it goes.
    ASSERT_EQ(::mount("tmpfs", disk.constData(), "tmpfs", MS_REMOUNT, "size=32m"), 0);
    const EditorWorkbenchSaveOutcome again = m_files.write(url, text);
    ASSERT_EQ(again.kind, Kind::saved) << again.message.toStdString();
    EXPECT_TRUE(read(path) == expected);
    EXPECT_FALSE(m_recovery->find(name));
}

} // namespace
