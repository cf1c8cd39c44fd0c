// Recovered text is offered only when this user's own process made it: copies beside a file and
// entries of the recovery folder that someone else planted, or could have changed, are passed over
// and left where they are; malformed entries never end the process.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryEntry.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;

namespace {

using Kind = EditorWorkbenchSaveOutcome::Kind;

// Each test gets a temporary tree of its own with two parts: "work" holds the documents and the
// copies beside them, and "state" is the base of the recovery folder. Tests plant something in one
// of the two, load through a new EditorWorkbenchFileAccess, then check both what was offered and
// what is still on disk.
class RecoveryTrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so tests may take the
        // folders and m_recovery as given.
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("work")));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        // Only "state" exists at this point. The folders "kestrova/recovered-texts" below it
        // appear with the first successful keep, which is why some tests can build them by hand in
        // a hostile shape first.
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(bytes(QStringLiteral("state")),
                                                                           QByteArrayLiteral("kestrova/recovered-texts"));
    }

    QByteArray bytes(const QString& name) const { return QFile::encodeName(m_folder.filePath(name)); }

    QString write(const QString& name, const QByteArray& content) const
    {
        return workbenchtest::writeFile(m_folder, QStringLiteral("work/") + name, content);
    }

    // A fresh reader with `recovery`, as the next launch would have.
    static EditorWorkbenchLoadedText loadAfresh(const QUrl& url,
                                                const std::shared_ptr<const EditorWorkbenchRecoveryFolder>& recovery)
    {
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(recovery);
        return files.load(url);
    }

    // The name a kept text of `path` has in the recovery folder.
    static QByteArray entryName(const QByteArray& path)
    {
        // The SHA-256 in hex has 64 digits; the first 40 and the 10 bytes of ".recovered" give a
        // 50-byte name, however long the path is.
        return QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(40) + ".recovered";
    }

    // Null when the system has no such account, so callers check before they use it. The result
    // points to storage owned by the C library and must not be freed.
    static const passwd* nobody() { return ::getpwnam("nobody"); }

    QTemporaryDir m_folder;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
};

// A complete copy as a writer killed in the middle of an in-place save leaves it (no such process).
QByteArray deadWritersCopy(const QByteArray& file)
{
    // Keeps the slash, so the copy's name can be appended directly. For "/w/a.txt" this gives
    // "/w/".
    const QByteArray folder = file.left(file.lastIndexOf('/') + 1);
    // The number in the name stands where the writer's process id goes. 2147483646 lies far above
    // the highest id Linux hands out, so the writer is sure to count as dead.
    return folder + atomicfilewrite::temporaryPrefix(file) + "2147483646-AbC123.complete";
}

// Returns nothing because the ASSERT macros need a void function. A failed assertion here ends
// only this helper, not the test that called it.
void writeBytes(const QByteArray& path, const QByteArray& content, mode_t mode = 0600)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(descriptor, 0) << path.constData();
    ASSERT_EQ(::write(descriptor, content.constData(), size_t(content.size())), content.size());
    // The mode given to open counts only when the file is created, and the umask narrows it even
    // then. Setting it again gives exactly `mode` in both cases.
    ASSERT_EQ(::fchmod(descriptor, mode), 0);
    ::close(descriptor);
}

} // namespace

// Every kind of copy is tried against a readable file and against one that is refused. A planted
// copy must be ignored in both, above all in the second, where there is no readable text on disk
// to prefer.
TEST_F(RecoveryTrustTest, CopiesBesideAFileAreOfferedOnlyWhenThisUserMadeThem)
{
    const passwd* other = nobody();
    ASSERT_NE(other, nullptr);
    // Each row starts from the same good copy and spoils one property, so a failing row names the
    // check that is missing. The first row spoils nothing and shows that the good copy really is
    // offered.
    const struct {
        const char* name;
        // Turns the copy (already written, 0600, this user's) into what is found.
        std::function<void(const QByteArray& copy, const QByteArray& elsewhere)> plant;
        bool offered;
    } cases[] = {
        {"this user's own", [](const QByteArray&, const QByteArray&) {}, true},
        {"another user's",
         [other](const QByteArray& copy, const QByteArray&) {
             // Only root can chown a file to someone else. GTEST_SKIP returns from this lambda
             // alone but marks the whole test as skipped, which the loop has to look for
             // afterwards.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(copy.constData(), other->pw_uid, other->pw_gid), 0);
             } else {
                 // Only root can give a file away: a file this user cannot own tells the same.
                 GTEST_SKIP() << "needs root to plant another user's file";
             }
         },
         false},
        {"writable by others", [](const QByteArray& copy, const QByteArray&) { ASSERT_EQ(::chmod(copy.constData(), 0666), 0); },
         false},
        {"writable by the group", [](const QByteArray& copy, const QByteArray&) { ASSERT_EQ(::chmod(copy.constData(), 0620), 0); },
         false},
        {"a symbolic link to a text",
         [](const QByteArray& copy, const QByteArray& elsewhere) {
             // The text moves aside and keeps its owner and mode, so the target of the link would
             // pass by itself. Only the link at the copy's name can be the ground for refusal.
             ASSERT_EQ(::rename(copy.constData(), elsewhere.constData()), 0);
             ASSERT_EQ(::symlink(elsewhere.constData(), copy.constData()), 0);
         },
         false},
        {"with a second link",
         [](const QByteArray& copy, const QByteArray& elsewhere) { ASSERT_EQ(::link(copy.constData(), elsewhere.constData()), 0); },
         false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        for (const bool refusedFile : {false, true}) {
            SCOPED_TRACE(refusedFile ? "the file holds a NUL byte" : "the file is text");
            // The length of 7 is needed: four letters and three NUL bytes. Without it QByteArray
            // would stop at the first NUL and the file would be plain text.
            const QByteArray fileBytes = refusedFile ? QByteArray("torn\0\0\0", 7) : QByteArray("the owner's text\n");
            // The file is written anew each round, so no row depends on what the one before left.
            const QString path = write(QStringLiteral("shared.txt"), fileBytes);
            const QByteArray name = QFile::encodeName(path);
            const QByteArray copy = deadWritersCopy(name);
            const QByteArray elsewhere = bytes(QStringLiteral("elsewhere.txt"));
            ::unlink(copy.constData());
            ::unlink(elsewhere.constData());
            writeBytes(copy, "planted text\n");
            entry.plant(copy, elsewhere);
            // The skip inside the lambda did not leave this function, so the return must be made
            // here, before expectations are checked against a copy that was never changed.
            if (::testing::Test::IsSkipped()) {
                return;
            }

            const EditorWorkbenchLoadedText loaded = loadAfresh(QUrl::fromLocalFile(path), m_recovery);
            // There are three outcomes. A good copy beside a refused file is only mentioned in the
            // error, a good copy beside a text is offered, and a planted copy changes nothing in
            // either case.
            if (entry.offered && refusedFile) {
                // The copy records no file it left torn: the file is refused as what it is, and the
                // copy waits beside it, said in the reason.
                EXPECT_FALSE(loaded.recovered);
                ASSERT_TRUE(loaded.error);
                EXPECT_TRUE(loaded.error->contains(QStringLiteral("is kept")));
                struct stat status {};
                // lstat, unlike stat, looks at the name itself, so it shows that the copy's own
                // directory entry is still there.
                EXPECT_EQ(::lstat(copy.constData(), &status), 0);
            } else if (entry.offered) {
                ASSERT_TRUE(loaded.recovered);
                EXPECT_EQ(loaded.recovered->text, QStringLiteral("planted text\n"));
            } else {
                // Neither offered, nor shown as the document, nor removed.
                EXPECT_NE(loaded.text, QStringLiteral("planted text\n"));
                // The error must depend on the file alone: present for the one with NUL bytes,
                // absent for the text, as if no copy lay beside it.
                EXPECT_EQ(loaded.error.has_value(), refusedFile);
                struct stat status {};
                EXPECT_EQ(::lstat(copy.constData(), &status), 0);
            }
            ::unlink(copy.constData());
            ::unlink(elsewhere.constData());
        }
    }
}

// Names that share their first 200 bytes share no copies: each file is offered its own only, and
// letting one go leaves the other's.
TEST_F(RecoveryTrustTest, LongNamesWithTheSameStartNeverShareCopies)
{
    // Each full name has 216 bytes, 210 of "n" and 6 of "-a.txt" or "-b.txt", within the usual
    // limit of 255. They first differ at byte 212, so a prefix that merely cut the name at 200
    // bytes would be the same for both.
    const QString stem = QString(QLatin1Char('n')).repeated(210);
    const QString first = write(stem + QStringLiteral("-a.txt"), "a on disk\n");
    const QString second = write(stem + QStringLiteral("-b.txt"), "b on disk\n");
    const QByteArray firstName = QFile::encodeName(first);
    const QByteArray secondName = QFile::encodeName(second);
    EXPECT_NE(atomicfilewrite::temporaryPrefix(firstName), atomicfilewrite::temporaryPrefix(secondName));
    // Leaves 40 bytes for what follows the prefix. The ending used by deadWritersCopy,
    // "2147483646-AbC123.complete", takes 26 of them.
    EXPECT_LE(atomicfilewrite::temporaryPrefix(firstName).size() + 40, 255);
    const QByteArray copy = deadWritersCopy(firstName);
    writeBytes(copy, "a's only whole new text\n");

    EditorWorkbenchFileAccess files;
    const QUrl secondURL = QUrl::fromLocalFile(second);
    EXPECT_FALSE(files.load(secondURL).recovered);
    // Nothing was offered for the second file, yet resolving it must not sweep away a copy that
    // belongs to its neighbour.
    files.resolveRecoveredText(secondURL, false);
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(copy)));

    // The same reader is used on purpose: what it did for the second file must not hide the first
    // file's copy.
    const EditorWorkbenchLoadedText loaded = files.load(QUrl::fromLocalFile(first));
    ASSERT_TRUE(loaded.recovered);
    EXPECT_EQ(loaded.recovered->text, QStringLiteral("a's only whole new text\n"));
}

TEST_F(RecoveryTrustTest, EntriesAreReadOnlyWhenThisUserWroteThemAndTheyAreWellFormed)
{
    const QString path = write(QStringLiteral("notes.txt"), "on disk\n");
    const QByteArray name = QFile::encodeName(path);
    const QUrl url = QUrl::fromLocalFile(path);
    const QByteArray folder = bytes(QStringLiteral("state/kestrova/recovered-texts"));
    // Where this writer keeps the file's text.
    ASSERT_TRUE(m_recovery->keep(name, "planted\n"));
    // The entry's name is asked of the folder instead of being computed here. value_or avoids the
    // exception an empty optional would throw.
    const QByteArray entry = folder + '/' + m_recovery->find(name).value_or(EditorWorkbenchRecoveryFolder::Entry()).name;
    // An entry is this line, the path's length in decimal, a newline, the path, a newline, then
    // the text. For the path "/a" the part after the header starts "2\n/a\n".
    const QByteArray header("kestrova recovered text 1\n");
    // Rewrites the kept entry in place with mode 0600, so owner, mode and link count stay good and
    // only the bytes can be the reason to pass it over.
    const auto plantBytes = [&entry](const QByteArray& content) { writeBytes(entry, content); };
    const passwd* other = nobody();
    // The first rows spoil the file's owner, mode or links, the later ones its content. The
    // overflowing length fits in 64 signed bits, being 7 below the maximum; it is adding it to the
    // offset of the path, 46 bytes in, that would overflow. Mode 0644 shows that an entry others
    // can merely read is passed over too.
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"another user's",
         [&] {
             if (::geteuid() != 0 || other == nullptr) {
                 GTEST_SKIP() << "needs root to plant another user's file";
             }
             ASSERT_EQ(::chown(entry.constData(), other->pw_uid, other->pw_gid), 0);
         }},
        {"mode 0644", [&] { ASSERT_EQ(::chmod(entry.constData(), 0644), 0); }},
        {"mode 0777", [&] { ASSERT_EQ(::chmod(entry.constData(), 0777), 0); }},
        {"a symbolic link",
         [&] {
             const QByteArray elsewhere = bytes(QStringLiteral("elsewhere"));
             ASSERT_EQ(::rename(entry.constData(), elsewhere.constData()), 0);
             ASSERT_EQ(::symlink(elsewhere.constData(), entry.constData()), 0);
         }},
        {"two links", [&] { ASSERT_EQ(::link(entry.constData(), bytes(QStringLiteral("elsewhere")).constData()), 0); }},
        {"a length that overflows", [&] { plantBytes(header + "9223372036854775800\n" + name + "\nplanted\n"); }},
        {"a negative length", [&] { plantBytes(header + "-5\n" + name + "\nplanted\n"); }},
        {"a length past the end", [&] { plantBytes(header + QByteArray::number(name.size() + 100) + '\n' + name + "\nplanted\n"); }},
        {"a length over any path", [&] { plantBytes(header + "99999999\n" + name + "\nplanted\n"); }},
        {"a header cut short", [&] { plantBytes(header.left(10)); }},
        {"no length", [&] { plantBytes(header); }},
        {"a path cut short", [&] { plantBytes(header + QByteArray::number(name.size()) + '\n' + name.left(5)); }},
        {"over the size limit",
         [&] {
             // Sparse: reading it would take the whole limit in memory.
             const QByteArray start = header + QByteArray::number(name.size()) + '\n' + name + '\n';
             // The beginning is well formed, so nothing but the size can make the reader turn the
             // entry down.
             plantBytes(start);
             // One byte past the limit is the smallest size that must be refused. truncate extends
             // the file with a hole, so hardly any disk space is used.
             ASSERT_EQ(::truncate(entry.constData(), off_t(recoveryentry::kMaximumEntryBytes + 1)), 0);
         }},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.name);
        ::unlink(bytes(QStringLiteral("elsewhere")).constData());
        // Each row begins with a good entry of the same name, since the last one was unlinked. The
        // name stays the same because it depends on the document's path, so `entry` remains valid.
        ASSERT_TRUE(m_recovery->keep(name, "planted\n"));
        planted.plant();
        if (::testing::Test::IsSkipped()) {
            continue;
        }
        const EditorWorkbenchLoadedText loaded = loadAfresh(url, m_recovery);
        EXPECT_FALSE(loaded.recovered);
        EXPECT_EQ(loaded.text, QStringLiteral("on disk\n"));
        // Listing must apply the same checks as looking up a single file, or a planted entry would
        // surface there instead.
        EXPECT_TRUE(m_recovery->entries().isEmpty());
        // Passed over, not removed: it is not this user's to delete.
        struct stat status {};
        EXPECT_EQ(::lstat(entry.constData(), &status), 0);
        ::unlink(entry.constData());
    }
}

// The folder is reached only through folders of this user's that no one else may write; one that
// is not is neither read nor written, and the keep says why.
TEST_F(RecoveryTrustTest, ARecoveryFolderOthersCouldChangeIsNeitherReadNorWritten)
{
    const QString path = write(QStringLiteral("notes.txt"), "on disk\n");
    const QByteArray name = QFile::encodeName(path);
    const QUrl url = QUrl::fromLocalFile(path);
    // Another folder with a well-formed entry for the file, as someone else could prepare it.
    const QByteArray foreign = bytes(QStringLiteral("foreign"));
    // This folder sits one level below its base, not two. That lets "foreign-state" stand in for
    // "kestrova": a link from state/kestrova to it makes state/kestrova/recovered-texts a real
    // folder with an entry in it.
    const auto foreignRecovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
        bytes(QStringLiteral("foreign-state")), QByteArrayLiteral("recovered-texts"));
    ASSERT_EQ(::mkdir(bytes(QStringLiteral("foreign-state")).constData(), 0700), 0);
    // Kept under the same document path, so the entry has the very name m_recovery would look for.
    ASSERT_TRUE(foreignRecovery->keep(name, "planted\n"));
    const QByteArray foreignFolder = bytes(QStringLiteral("foreign-state/recovered-texts"));
    const QByteArray state = bytes(QStringLiteral("state"));
    const QByteArray kestrova = state + "/kestrova";
    const QByteArray recovered = kestrova + "/recovered-texts";
    const passwd* other = nobody();
    // Covers both conditions, so the rows that need root may use `other` without checking it for
    // null.
    const bool root = ::geteuid() == 0 && other != nullptr;

    // Each plant puts a folder holding a valid entry where m_recovery looks and spoils one step of
    // the way to it. Where the owner is changed, the test runs as root, which could read and write
    // there anyway, so the refusal must come from the check and not from the system.
    const struct {
        const char* name;
        std::function<void()> plant;
        bool needsRoot;
    } cases[] = {
        {"the folder is another user's",
         [&] {
             ASSERT_EQ(::mkdir(kestrova.constData(), 0700), 0);
             ASSERT_EQ(::rename(foreignFolder.constData(), recovered.constData()), 0);
             ASSERT_EQ(::chown(recovered.constData(), other->pw_uid, other->pw_gid), 0);
         },
         true},
        {"the folder is mode 0777",
         [&] {
             ASSERT_EQ(::mkdir(kestrova.constData(), 0700), 0);
             ASSERT_EQ(::rename(foreignFolder.constData(), recovered.constData()), 0);
             ASSERT_EQ(::chmod(recovered.constData(), 0777), 0);
         },
         false},
        {"the folder is a symbolic link",
         [&] {
             ASSERT_EQ(::mkdir(kestrova.constData(), 0700), 0);
             // The target is this user's own folder and holds a good entry; the link alone must be
             // enough to refuse it.
             ASSERT_EQ(::symlink(foreignFolder.constData(), recovered.constData()), 0);
         },
         false},
        {"its parent is a symbolic link",
         [&] { ASSERT_EQ(::symlink(bytes(QStringLiteral("foreign-state")).constData(), kestrova.constData()), 0); },
         false},
        {"its parent is another user's",
         [&] {
             // Others may enter and read this parent but not write to it, so its owner is the only
             // thing wrong.
             ASSERT_EQ(::mkdir(kestrova.constData(), 0755), 0);
             ASSERT_EQ(::rename(foreignFolder.constData(), recovered.constData()), 0);
             ASSERT_EQ(::chown(kestrova.constData(), other->pw_uid, other->pw_gid), 0);
         },
         true},
        {"the state folder is another user's",
         [&] {
             ASSERT_EQ(::mkdir(kestrova.constData(), 0700), 0);
             ASSERT_EQ(::rename(foreignFolder.constData(), recovered.constData()), 0);
             ASSERT_EQ(::chown(state.constData(), other->pw_uid, other->pw_gid), 0);
         },
         true},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.name);
        if (planted.needsRoot && !root) {
            continue;
        }
        // Both trees are rebuilt for each row, because some plants move the foreign folder into
        // the state folder and others link to it.
        QDir(QFile::decodeName(state)).removeRecursively();
        QDir(QFile::decodeName(bytes(QStringLiteral("foreign-state")))).removeRecursively();
        ASSERT_EQ(::mkdir(state.constData(), 0700), 0);
        ASSERT_EQ(::mkdir(bytes(QStringLiteral("foreign-state")).constData(), 0700), 0);
        ASSERT_TRUE(foreignRecovery->keep(name, "planted\n"));
        planted.plant();

        EXPECT_FALSE(loadAfresh(url, m_recovery).recovered);
        EXPECT_TRUE(m_recovery->entries().isEmpty());
        const EditorWorkbenchRecoveryFolder::Kept kept = m_recovery->keep(name, "mine\n");
        EXPECT_FALSE(kept);
        // A keep can fail for many reasons; the wording shows that it was refused for the folder's
        // privacy and not for some ordinary error on the way.
        EXPECT_TRUE(kept.problem.contains(QStringLiteral("not private"))) << kept.problem.toStdString();
        // Nothing of this user's landed in the other folder (beside the planted entry, its writer's
        // lock).
        const QStringList planted2 = QDir(QFile::decodeName(foreignFolder))
                                         .entryList({QStringLiteral("*.recovered*")}, QDir::Files | QDir::Hidden);
        // The count is zero where the plant moved the folder away and one where it only linked to
        // it. The star after ".recovered" in the pattern also catches partial entries.
        EXPECT_LE(planted2.size(), 1);
        // A failed save says that its text is kept nowhere.
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        // The load must come first: the reader has to have seen the file for its later absence to
        // count as removed outside.
        ASSERT_FALSE(files.load(url).error);
        ::unlink(name.constData());
        // With the file gone the save is refused, and its text would go to the recovery folder,
        // which is refused as well. The message has to report both.
        const EditorWorkbenchSaveOutcome outcome = files.write(url, QStringLiteral("edited\n"));
        EXPECT_EQ(outcome.kind, Kind::removedOutside);
        EXPECT_TRUE(outcome.message.contains(QStringLiteral("not saved, and could not be kept for recovery:")))
            << outcome.message.toStdString();
        // Puts the document back, since the next row loads it from disk.
        write(QStringLiteral("notes.txt"), "on disk\n");
        // One plant gives the state folder to another user; this returns it to root before the
        // next row clears it.
        if (root) {
            ::chown(state.constData(), 0, 0);
        }
    }
    (void)foreign;
}

TEST_F(RecoveryTrustTest, WithoutAStateOrHomeFolderRecoveryIsOffAndSaysSo)
{
    // Both variables have to go. With only XDG_STATE_HOME unset, the location would be taken from
    // HOME, under .local/state.
    const ScopedEnvironmentVariable state("XDG_STATE_HOME", std::nullopt);
    const ScopedEnvironmentVariable home("HOME", std::nullopt);
    EXPECT_FALSE(EditorWorkbenchRecoveryFolder::defaultLocation());
    const auto recovery = EditorWorkbenchRecoveryFolder::atDefaultLocation();
    const QString path = write(QStringLiteral("notes.txt"), "on disk\n");
    const QUrl url = QUrl::fromLocalFile(path);
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(recovery);
    ASSERT_FALSE(files.load(url).error);
    // A save that goes through needs no recovery, and says nothing of it.
    EXPECT_EQ(files.write(url, QStringLiteral("saved\n")).kind, Kind::saved);
    ::unlink(QFile::encodeName(path).constData());
    // The file was removed after the successful save, so this is the first write that needs
    // recovery and the first whose message may speak of it.
    const EditorWorkbenchSaveOutcome outcome = files.write(url, QStringLiteral("edited\n"));
    EXPECT_EQ(outcome.kind, Kind::removedOutside);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("not saved, and could not be kept for recovery: recovery is off")))
        << outcome.message.toStdString();

    // Keeping the texts on the way out (a signal) says which text is lost.
    static QStringList lines;
    // A static list outlives the test, so a repeated run in the same process would otherwise count
    // old lines.
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
        lines.append(line);
    });
    files.keepUnsavedText(url, QStringLiteral("edited\n"));
    // The old handler is put back before the assertions, so that a failing one cannot leave this
    // one installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("\"notes.txt\" is not saved, and could not be kept for recovery")))
        << lines.first().toStdString();
}

// A first launch in a fresh home: the state folder is named (by XDG_STATE_HOME, or under HOME) but
// neither it nor the folders above it exist yet. The first text to keep makes them, the user's alone.
TEST_F(RecoveryTrustTest, AStateFolderNotMadeYetIsMadeWithTheFoldersAboveIt)
{
    struct Row {
        const char* name;
        const char* stateHome; // relative to the fixture's folder; null: unset
        const char* home;
        const char* made; // the kept texts' folder, relative to the fixture's folder
    };
    const Row rows[] = {
        {"XDG_STATE_HOME in a home without .local", "one/.local/state", "one", "one/.local/state/kestrova/recovered-texts"},
        {"HOME without .local", nullptr, "two", "two/.local/state/kestrova/recovered-texts"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Makes the home folder and nothing inside it, so .local and all below it are left for the
        // keep to create.
        ASSERT_TRUE(QDir().mkpath(m_folder.filePath(QString::fromUtf8(row.home))));
        const ScopedEnvironmentVariable state(
            "XDG_STATE_HOME", row.stateHome ? std::optional<QByteArray>(bytes(QString::fromUtf8(row.stateHome))) : std::nullopt);
        const ScopedEnvironmentVariable home("HOME", bytes(QString::fromUtf8(row.home)));
        const auto recovery = EditorWorkbenchRecoveryFolder::atDefaultLocation();
        // The document itself need not exist: its path serves only to name the entry and is stored
        // in it.
        EXPECT_TRUE(recovery->keep("/some/file", "kept\n"));
        ASSERT_EQ(recovery->entries().size(), 1);
        // Every folder made on the way is closed to others.
        QString made = QString::fromUtf8(row.made);
        // Drops the last part of the path each time until the home folder is reached. For the
        // second row it checks recovered-texts, kestrova, state and .local, then stops at "two",
        // which the test made itself with ordinary permissions.
        for (; made != QString::fromUtf8(row.home); made = made.section(QLatin1Char('/'), 0, -2)) {
            struct stat info {};
            ASSERT_EQ(::stat(bytes(made).constData(), &info), 0) << made.toStdString();
            // The mask takes in the set-id and sticky bits as well, so the mode must be exactly
            // 0700.
            EXPECT_EQ(info.st_mode & 07777, 0700) << made.toStdString();
        }
    }
}

// A partial entry carries its writer's process id after ".tmp-". Whether that process still runs
// decides whether the partial is a leftover or work in progress.
TEST_F(RecoveryTrustTest, PartialEntriesOfKilledWritersGoAtTheNextLaunch)
{
    ASSERT_TRUE(m_recovery->keep("/some/file", "kept\n"));
    const QByteArray folder = bytes(QStringLiteral("state/kestrova/recovered-texts"));
    const QByteArray hash = entryName("/some/file");
    const QByteArray dead = folder + '/' + hash + ".tmp-2147483646-17";
    // The parent process is sure to be running and is not this process, so it stands for another
    // instance that is still writing.
    const QByteArray running = folder + '/' + hash + ".tmp-" + QByteArray::number(::getppid()) + "-18";
    writeBytes(dead, QByteArray(100'000, 'x'));
    writeBytes(running, "in the middle\n");

    EditorWorkbenchFileAccess files;
    // Setting the folder is what starts the clean-up; no load or save is needed.
    files.setRecoveryFolder(m_recovery);
    // Off the caller's thread: gone a little later.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !QFileInfo::exists(QFile::decodeName(dead)); }));
    // Checked once the dead writer's partial has gone, so the clean-up is known to have been at
    // work.
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(running)));
    // Only the finished entry is listed: the partial still lying beside it does not count.
    ASSERT_EQ(m_recovery->entries().size(), 1);
}

// What the entry reader makes of bytes: only the exact form, within the limits.
TEST(RecoveryEntryTest, OnlyTheExactFormWithinTheLimitsIsRead)
{
    // The newline inside the path shows why its length is stored: the reader takes 17 bytes here,
    // where splitting at line ends would stop after "/home/user/a".
    const QByteArray path("/home/user/a\nfile");
    const QByteArray encoded = recoveryentry::encode(path, "text\n\0with a NUL");
    const auto parsed = recoveryentry::parse(encoded);
    ASSERT_TRUE(std::holds_alternative<recoveryentry::Parsed>(parsed));
    EXPECT_EQ(std::get<recoveryentry::Parsed>(parsed).path, path);
    EXPECT_EQ(std::get<recoveryentry::Parsed>(parsed).text, QByteArray("text\n\0with a NUL"));

    const QByteArray header("kestrova recovered text 1\n");
    // The first number is 2^64 + 1 and would wrap to 1 in 64 bits; the second is the largest
    // signed 64-bit value and overflows once an offset is added. "+2", "02" and " 2" are forms a
    // lenient number parser takes for 2, the true length of "/a". A length of 3 swallows the
    // newline that must follow the path, and in "/ab" another byte stands in its place. An empty
    // path, one with a NUL and a different header line are refused too.
    const QByteArray malformed[] = {
        QByteArray(),
        header,
        header + "18446744073709551617\n/a\n",
        header + "9223372036854775807\n/a\n",
        header + "+2\n/a\n",
        header + "02\n/a\n",
        header + " 2\n/a\n",
        header + "0\n\n",
        header + "2\n/a",
        header + "3\n/a\n",
        header + "2\n/ab",
        header + "2\n" + QByteArray("/\0", 2) + '\n',
        QByteArray("kestrova recovered text 2\n2\n/a\n"),
    };
    for (const QByteArray& bytes : malformed) {
        SCOPED_TRACE(bytes.toStdString());
        // parse reports bad input through the type it returns, so callers must ask which
        // alternative they hold before using the path or text.
        EXPECT_TRUE(std::holds_alternative<recoveryentry::Malformed>(recoveryentry::parse(bytes)));
    }
}
