// A save interrupted inside the file (a kill while it is written in place): the copy beside it
// stands in for the file only while the file is what the save left.

#include "EditorWorkbenchRecoveryFixture.h"

using namespace kestrova;
using namespace kestrova::recoverytest;

namespace {

// Saves `text` over the file at `path` (with a second name, so rewritten in place) and reports 'r'
// once its first piece is in the file itself, where it waits to be killed.
KESTROVA_TEST_CHILD(savesInPlaceUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    struct stat file {};
    if (::stat(QFile::encodeName(arguments.value(0)).constData(), &file) != 0) {
        return 1;
    }
    EditorWorkbenchFileAccess files;
    files.load(url);
    files.setWriteFunction([report, inode = file.st_ino](int descriptor, const char* bytes, size_t count) -> ssize_t {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || status.st_ino != inode) {
            return ::write(descriptor, bytes, count);
        }
        [[maybe_unused]] const ssize_t piece = ::write(descriptor, bytes, std::min<size_t>(count, 1000));
        return workbenchtest::answerAndStay(report, 'r');
    });
    files.write(url, arguments.value(1), EditorWorkbenchSaveMode::overwrite);
    return 3;
}

// An instance on the home folder `home` keeps `text` for the file at `path` and ends: 'k'.
KESTROVA_TEST_CHILD(keepsTheTextAndEnds)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = instanceOn(arguments.value(0));
    files->load(url);
    const bool kept = files->keepUnsavedText(url, arguments.value(2)).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

// Two areas of one instance on `home` keep "older" and "newer" for the file at `path`, and it ends.
KESTROVA_TEST_CHILD(twoAreasKeepTextsAndEnd)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto first = instanceOn(arguments.value(0));
    const auto second = instanceOn(arguments.value(0));
    first->load(url);
    second->load(url);
    bool kept = first->keepUnsavedText(url, QStringLiteral("older\n")).isEmpty();
    ::usleep(20000);
    kept = kept && second->keepUnsavedText(url, QStringLiteral("newer\n")).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

// An instance on `home` is offered a text for the file at `path`, leaves it unanswered, and its save
// of "newer" fails: 'k' when that was so ('o' when nothing was offered).
KESTROVA_TEST_CHILD(failsASaveWhileOffered)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = instanceOn(arguments.value(0));
    if (!files->load(url).recovered) {
        return workbenchtest::answerAndStay(report, 'o', false);
    }
    files->setWriteFunction([](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    const bool failed = files->write(url, QStringLiteral("newer\n")).kind == Kind::failed;
    return workbenchtest::answerAndStay(report, failed ? 'k' : 'n', false);
}

// A save of `url` (a file with a second name, so rewritten in place) by another process, killed once
// its first piece is in the file itself: the file is left with a new head on its old tail.
bool killInsideAnInPlaceSave(const QUrl& url, const QString& text)
{
    pid_t child = -1;
    const bool reached = workbenchtest::answerInChild("savesInPlaceUntilKilled", {url.toLocalFile(), text}, &child) == 'r';
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return reached;
}

} // namespace

// A save killed while it rewrote a file in place leaves its whole text beside the file. That text
// stands in for the file's only while the file is still what the killed write left; once another
// program has rewritten the file (in place too, so the file is the same one), the file's own text
// opens and the killed save's text is offered beside it.
TEST_F(RecoveryTest, AnInterruptedSaveStandsInForTheFileOnlyWhileTheFileIsWhatItLeft)
{
    const QByteArray oldBytes = QByteArray("an old line of the file\n").repeated(400);
    const QString newText = QString(QStringLiteral("A NEW LINE\n")).repeated(300);
    const struct {
        const char* name;
        // Run by the shell with the file as $1; empty: the file is left as the killed save left it.
        const char* afterwards;
        // The file's text that opens; empty: the killed save's.
        QByteArray fileText;
    } cases[] = {
        {"left torn", "", {}},
        {"rewritten by redirection", "printf 'FIXED BY ANOTHER PROGRAM\\n' > \"$1\"", "FIXED BY ANOTHER PROGRAM\n"},
        {"truncated", "truncate -s 0 \"$1\"", ""},
        {"its head overwritten in place", "printf 'XY' 1<> \"$1\"", {}},
        {"its old text put back in place", "cat \"$1.old\" 1<> \"$1\"", oldBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QStringLiteral("linked.txt"), oldBytes);
        write(QStringLiteral("linked.txt.old"), oldBytes);
        const QString other = m_folder.filePath(QStringLiteral("work/linked.other"));
        QFile::remove(other);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        const QUrl url = QUrl::fromLocalFile(path);
        ASSERT_TRUE(killInsideAnInPlaceSave(url, newText));
        const QByteArray torn = workbenchtest::readFile(path).value_or(QByteArray());
        ASSERT_NE(torn, oldBytes);
        ASSERT_TRUE(torn.startsWith("A NEW LINE\n"));
        if (*c.afterwards != '\0') {
            shell(QString::fromUtf8(c.afterwards), path);
        }
        const QByteArray onDisk = workbenchtest::readFile(path).value_or(QByteArray());
        // "XY" over the head of a torn file: neither the old bytes nor the new ones there.
        const QByteArray expectedFile = QByteArrayView(c.afterwards).startsWith("printf 'XY'") ? onDisk : c.fileText;

        const EditorWorkbenchLoadedText loaded = loadAfresh(url);
        ASSERT_FALSE(loaded.error) << loaded.error->toStdString();
        ASSERT_TRUE(loaded.recovered);
        EXPECT_EQ(loaded.recovered->origin, Origin::interruptedSave);
        EXPECT_EQ(loaded.recovered->text, newText);
        if (*c.afterwards == '\0') {
            EXPECT_EQ(loaded.text, newText);
        } else {
            EXPECT_EQ(loaded.text.toUtf8(), expectedFile);
        }
        // The copy stays until it is answered, whatever the file holds.
        EXPECT_TRUE(loadAfresh(url).recovered);
        // The two names are still one file.
        EXPECT_EQ(workbenchtest::readFile(other), onDisk);
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        files.load(url);
        files.resolveRecoveredText(url, false);
        EXPECT_FALSE(loadAfresh(url).recovered);
        EXPECT_EQ(workbenchtest::readFile(path), onDisk);
    }
}

namespace {

// Saves `text` over the hard-linked file at `path` and reports 'r' where `stop` says, waiting there
// to be killed: "before its first byte" (every check made, nothing written in place yet) or "after
// its first piece" (1000 bytes of the new text in the file itself).
KESTROVA_TEST_CHILD(savesInPlaceUntilKilledWhere)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    const bool beforeFirstByte = arguments.value(2) == QLatin1String("before its first byte");
    EditorWorkbenchFileAccess files;
    files.load(url);
    files.setSaveStageObserver([report, beforeFirstByte](atomicfilewrite::Stage stage) {
        if (beforeFirstByte && stage == atomicfilewrite::Stage::readBack) {
            workbenchtest::answerAndStay(report, 'r');
        }
    });
    files.setWriteFunction([report, beforeFirstByte](int descriptor, const char* bytes, size_t count) -> ssize_t {
        struct stat status {};
        if (beforeFirstByte || ::fstat(descriptor, &status) != 0 || status.st_nlink < 2) {
            return ::write(descriptor, bytes, count);
        }
        [[maybe_unused]] const ssize_t piece = ::write(descriptor, bytes, std::min<size_t>(count, 1000));
        return workbenchtest::answerAndStay(report, 'r');
    });
    files.write(url, arguments.value(1), EditorWorkbenchSaveMode::overwrite);
    return 3;
}

} // namespace

// Another program's bytes after a killed in-place save never pass for what the save left, even when
// each of them is an old or a new one at its place: a save killed before its first byte left the file
// as it was, so any other content is someone else's; a save killed part way left the new bytes up to
// one place and the old ones after it, nothing else. The file's own text opens then, and the killed
// save's text is offered beside it.
TEST_F(RecoveryTest, AnotherProgramsMixOfOldAndNewBytesIsShownAsTheFileWithTheCopyBesideIt)
{
    const struct {
        const char* stop;
        int lines;              // of "x = 1\ny = 1\n" before, "x = 2\ny = 2\n" saved
        const char* afterwards; // the shell's rewrite of $1 (empty: none)
        bool standsIn;          // the copy's text opens as the file's
    } cases[] = {
        {"before its first byte", 200, "", false},
        {"before its first byte", 1, "printf 'x = 2\\ny = 1\\n' > \"$1\"", false},
        {"before its first byte", 200, "printf 'x = 2\\ny = 1\\n' 1<> \"$1\"", false},
        {"after its first piece", 200, "", true},
        // A new byte put after the old ones the write had not reached yet.
        {"after its first piece", 200, "printf '2' | dd of=\"$1\" bs=1 seek=1204 conv=notrunc status=none", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stop) + " / " + c.afterwards);
        const QByteArray oldLines = QByteArray("x = 1\ny = 1\n").repeated(c.lines);
        const QByteArray newLines = QByteArray("x = 2\ny = 2\n").repeated(c.lines);
        const QString path = write(QStringLiteral("t.txt"), oldLines);
        const QString other = m_folder.filePath(QStringLiteral("work/t.link"));
        QFile::remove(other);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        const QUrl url = QUrl::fromLocalFile(path);
        pid_t child = -1;
        const char reached = workbenchtest::answerInChild(
            "savesInPlaceUntilKilledWhere", {path, QString::fromUtf8(newLines), QString::fromUtf8(c.stop)}, &child);
        if (child > 0) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(reached, 'r');
        if (*c.afterwards != '\0') {
            shell(QString::fromUtf8(c.afterwards), path);
        }
        const QByteArray onDisk = workbenchtest::readFile(path).value_or(QByteArray());
        ASSERT_NE(onDisk, newLines);

        const EditorWorkbenchLoadedText loaded = loadAfresh(url);
        ASSERT_FALSE(loaded.error) << loaded.error->toStdString();
        ASSERT_TRUE(loaded.recovered);
        EXPECT_EQ(loaded.recovered->text, QString::fromUtf8(newLines));
        EXPECT_EQ(loaded.text.toUtf8(), c.standsIn ? newLines : onDisk);
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        files.load(url);
        files.resolveRecoveredText(url, false);
        EXPECT_FALSE(loadAfresh(url).recovered);
    }
}

// A save killed while it rewrote a hard-linked file in place: whichever name of the file opens it
// next (the one the save went by, or another name in the same folder), the killed save's text is
// offered and stands in for the torn file, and the answer removes it for every name.
TEST_F(RecoveryTest, AnInterruptedSaveIsOfferedUnderEveryNameOfItsFileInItsFolder)
{
    const QByteArray oldLines = QByteArray("x = 1\ny = 1\n").repeated(200);
    const QByteArray newLines = QByteArray("x = 2\ny = 2\n").repeated(200);
    for (const char* opened : {"t.txt", "t.link"}) {
        SCOPED_TRACE(opened);
        const QString path = write(QStringLiteral("t.txt"), oldLines);
        const QString other = m_folder.filePath(QStringLiteral("work/t.link"));
        QFile::remove(other);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        pid_t child = -1;
        const char reached = workbenchtest::answerInChild(
            "savesInPlaceUntilKilledWhere", {path, QString::fromUtf8(newLines), QStringLiteral("after its first piece")},
            &child);
        if (child > 0) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        ASSERT_EQ(reached, 'r');
        const QUrl url = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("work/") + QString::fromUtf8(opened)));
        const EditorWorkbenchLoadedText loaded = loadAfresh(url);
        ASSERT_TRUE(loaded.recovered);
        EXPECT_EQ(loaded.recovered->text, QString::fromUtf8(newLines));
        EXPECT_EQ(loaded.text.toUtf8(), newLines);
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        files.load(url);
        files.resolveRecoveredText(url, false);
        EXPECT_FALSE(loadAfresh(QUrl::fromLocalFile(path)).recovered);
        EXPECT_FALSE(loadAfresh(QUrl::fromLocalFile(other)).recovered);
    }
}

