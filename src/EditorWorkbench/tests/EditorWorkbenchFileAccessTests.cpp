/*
 * Exercises loading and saving against real files in a temporary folder, checking bytes, modes,
 * inodes and raw names. A load gives either text or an error, and a save gives an error or
 * nothing; the tests load a URL before saving to it through the same object. Results are read back
 * by other means, a test helper or plain POSIX calls, so a fault in the saving code cannot hide
 * itself. One test puts the same class behind a workbench store, as its loader and its save
 * handler, and follows an edit from the editor to the disk.
 */
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

class WorkbenchFileAccessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        return workbenchtest::writeFile(m_folder, name, bytes);
    }

    // A file that cannot be read is recorded as a failure and yields empty bytes, so the test goes
    // on to its comparison.
    static QByteArray read(const QString& path)
    {
        const std::optional<QByteArray> bytes = workbenchtest::readFile(path);
        EXPECT_TRUE(bytes.has_value());
        return bytes.value_or(QByteArray());
    }

    QTemporaryDir m_folder;
    // One object serves all loads and saves of a test.
    EditorWorkbenchFileAccess m_files;
};

} // namespace

TEST_F(WorkbenchFileAccessTest, RefusesFilesItCannotShowFaithfullyAndNeverWritesOverThem)
{
    const QString large = m_folder.filePath(QStringLiteral("large.log"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte past the limit, the smallest size that must be refused.
        ASSERT_TRUE(file.resize(EditorWorkbenchFileAccess::kMaximumFileBytes + 1)); // sparse
    }
    const QString pipe = m_folder.filePath(QStringLiteral("a pipe"));
    // Opening a pipe for reading normally blocks until a writer appears, so a loader that simply
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A folder with a text file's name: what it is has to decide, not its suffix.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder.txt")));

    // Byte arrays holding zeros are given their length, since a plain literal would end at the
    // first zero. The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one
    // has to be recognised first. ED A0 80 follows the UTF-8 bit pattern but yields the surrogate
    // U+D800, which UTF-8 does not allow.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {write(QStringLiteral("image.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), QStringLiteral("binary")},
        {write(QStringLiteral("latin 1 \"é\".txt"), "caf\xe9 cr\xe8me\n"), QStringLiteral("not UTF-8")},
        {write(QStringLiteral("surrogate.txt"), "\xed\xa0\x80\n"), QStringLiteral("not UTF-8")},
        {write(QStringLiteral("utf16le.txt"), QByteArray("\xFF\xFEh\0i\0\n\0", 8)), QStringLiteral("UTF-16")},
        {write(QStringLiteral("utf16be.txt"), QByteArray("\xFE\xFF\x4E\x2D", 4)), QStringLiteral("UTF-16")},
        {write(QStringLiteral("utf32le.txt"), QByteArray("\xFF\xFE\0\0h\0\0\0", 8)), QStringLiteral("UTF-32")},
        {large, QStringLiteral("too large")},
        {pipe, QStringLiteral("not a regular file")},
        {m_folder.filePath(QStringLiteral("folder.txt")), QStringLiteral("not a regular file")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.path.toStdString());
        const EditorWorkbenchLoadedText loaded = m_files.load(QUrl::fromLocalFile(entry.path));
        ASSERT_TRUE(loaded.error.has_value());
        EXPECT_TRUE(loaded.error->contains(entry.reason)) << loaded.error->toStdString();
        EXPECT_TRUE(loaded.error->contains(QFileInfo(entry.path).fileName()));
        EXPECT_TRUE(loaded.text.isEmpty());

        const QFileInfo before(entry.path);
        // Contents are compared only for small regular files. Reading the pipe could block, and
        // the large file would be pulled into memory, so for those the size has to do.
        const QByteArray bytes = before.isFile() && before.size() < 1024 ? read(entry.path) : QByteArray();
        EXPECT_TRUE(m_files.save(QUrl::fromLocalFile(entry.path), QStringLiteral("replacement")).has_value());
        // A new QFileInfo is needed because `before` keeps the values it has cached. Size alone is
        // not enough: "replacement" is 11 bytes and so is the Latin-1 file, which only the byte
        // comparison below can tell apart.
        EXPECT_EQ(QFileInfo(entry.path).size(), before.size());
        if (!bytes.isEmpty()) {
            EXPECT_EQ(read(entry.path), bytes);
        }
    }
}

TEST_F(WorkbenchFileAccessTest, WritesBackTheBytesItReadWithTheirLineEndingsAndByteOrderMark)
{
    // The literal is split where a hex digit follows an escape: "\xBF" before "dos" and "\xA8"
    // before "end" would otherwise swallow the d and the e.
    const QByteArray original("\xEF\xBB\xBF" "dos\r\nmac\rnbsp\xC2\xA0sep\xE2\x80\xA8" "end\r\n");
    const QString path = write(QStringLiteral("it's a \"file\" .txt"), original);
    const QUrl url = QUrl::fromLocalFile(path);

    const EditorWorkbenchLoadedText loaded = m_files.load(url);
    ASSERT_FALSE(loaded.error.has_value());
    // The byte order mark is not part of the text, while the mixed line endings and the separator
    // are left as they were.
    EXPECT_EQ(loaded.text, QStringLiteral("dos\r\nmac\rnbsp\u00A0sep\u2028end\r\n"));

    ASSERT_EQ(m_files.save(url, loaded.text), std::nullopt);
    EXPECT_EQ(read(path), original);

    QString edited = loaded.text;
    edited.replace(QStringLiteral("mac"), QStringLiteral("MAC"));
    // A second save with no load in between, so the byte order mark must still be known after the
    // first one.
    ASSERT_EQ(m_files.save(url, edited), std::nullopt);
    QByteArray expected = original;
    expected.replace("mac", "MAC");
    EXPECT_EQ(read(path), expected);
}

TEST_F(WorkbenchFileAccessTest, SavingKeepsPermissionsAndLinksAndCreatesAMissingFile)
{
    const QString target = write(QStringLiteral("script.sh"), "echo one\n");
    // Carries execute bits, which a newly created file does not get by default, so a save that
    // made a new file without copying the mode would show.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0750), 0);
    const QString link = m_folder.filePath(QStringLiteral("link to script"));
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_FALSE(m_files.load(QUrl::fromLocalFile(link)).error.has_value());
    ASSERT_EQ(m_files.save(QUrl::fromLocalFile(link), QStringLiteral("echo two\n")), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read(target), QByteArray("echo two\n"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0750u);

    // A file with a second name stays one file: the other name shows the saved bytes.
    const QString original = write(QStringLiteral("shared.conf"), "port = 1\n");
    const QString other = m_folder.filePath(QStringLiteral("shared copy.conf"));
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_FALSE(m_files.load(QUrl::fromLocalFile(original)).error.has_value());
    ASSERT_EQ(m_files.save(QUrl::fromLocalFile(original), QStringLiteral("port = 22\n")), std::nullopt);
    EXPECT_EQ(read(other), QByteArray("port = 22\n"));
    // Shorter than before: 2 bytes over 10. If the rest were not cut off, the file would read
    // "p\nrt = 22\n".
    ASSERT_EQ(m_files.save(QUrl::fromLocalFile(original), QStringLiteral("p\n")), std::nullopt);
    EXPECT_EQ(read(other), QByteArray("p\n"));
    struct stat first {};
    struct stat second {};
    ASSERT_EQ(::stat(QFile::encodeName(original).constData(), &first), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &second), 0);
    // The same inode shows that the bytes went into the existing file. Renaming a new file over
    // one name would leave the other with the old contents.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_nlink, 2u);
    // The object's own save must not look like a change made from outside.
    EXPECT_EQ(m_files.diskState(QUrl::fromLocalFile(original)), EditorWorkbenchDiskState::unchanged);

    // A link to a file not made yet: the save makes the file and the link stays.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("drafts")));
    const QString dangling = m_folder.filePath(QStringLiteral("draft link"));
    // A relative target is resolved from the folder the link is in, not from the working
    // directory.
    ASSERT_EQ(::symlink("drafts/draft.txt", QFile::encodeName(dangling).constData()), 0);
    EXPECT_EQ(m_files.load(QUrl::fromLocalFile(dangling)), EditorWorkbenchLoadedText::loaded(QString()));
    ASSERT_EQ(m_files.save(QUrl::fromLocalFile(dangling), QStringLiteral("draft\n")), std::nullopt);
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(read(m_folder.filePath(QStringLiteral("drafts/draft.txt"))), QByteArray("draft\n"));

    const QUrl missing = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("new file.md")));
    const EditorWorkbenchLoadedText loaded = m_files.load(missing);
    // A file that does not exist loads as empty text without an error.
    EXPECT_EQ(loaded, EditorWorkbenchLoadedText::loaded(QString()));
    ASSERT_EQ(m_files.save(missing, QStringLiteral("# Title\n")), std::nullopt);
    EXPECT_EQ(read(missing.toLocalFile()), QByteArray("# Title\n"));
}

TEST_F(WorkbenchFileAccessTest, TheStoreOverRealFilesSavesEditsAndKeepsRefusedFilesUntouched)
{
    const QString textPath = write(QStringLiteral("notes \"a\".txt"), "keep\r\nthis\r\n");
    const QByteArray binary("GIF89a\0\0\x01", 9);
    const QString binaryPath = write(QStringLiteral("picture.gif"), binary);
    // Shared by the loader and the save handler, so both work on the same object.
    auto files = std::make_shared<EditorWorkbenchFileAccess>();
    // Declared before the store, whose save handler refers to it, so it is destroyed after the
    // store.
    QList<QString> saveFailures;
    EditorWorkbenchStore store(
        std::nullopt, {}, [](const QUrl&) { return std::optional<QUrl>(); }, EditorThemeMode::dark, nullptr,
        EditorWorkbenchFileAccess::saveHandler(files, [&](const QUrl&, const QString& message) { saveFailures.append(message); }));
    // Replaces the empty loader passed to the constructor, and so has to come before the first
    // document is opened.
    store.setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(files));
    store.saveDebounceNanoseconds = 20'000'000;

    store.openDocument(QUrl::fromLocalFile(binaryPath), std::nullopt, true);
    EditorCoordinator* picture = store.coordinator(*store.activeTab());
    ASSERT_TRUE(waitUntil([&] { return store.documentLoadError(QUrl::fromLocalFile(binaryPath)).has_value(); }));
    EXPECT_TRUE(store.documentLoadError(QUrl::fromLocalFile(binaryPath))->contains(QStringLiteral("binary")));
    EXPECT_FALSE(picture->isEditable());

    const QUrl textURL = QUrl::fromLocalFile(textPath);
    store.openDocument(textURL, std::nullopt, true);
    EditorCoordinator* notes = store.coordinator(*store.activeTab());
    ASSERT_TRUE(waitUntil([&] { return store.isDocumentLoaded(textURL); }));
    EXPECT_EQ(notes->text(), QStringLiteral("keep\r\nthis\r\n"));
    notes->setText(QStringLiteral("keep\r\nthat\r\n"));
    // The write arrives only after the 20 ms debounce, so the file is polled until it shows the
    // edit.
    ASSERT_TRUE(waitUntil([&] { return read(textPath) == QByteArray("keep\r\nthat\r\n"); }));

    // Closed before the last checks, so a save made on closing could not slip past them.
    store.closeWorkbench();
    EXPECT_EQ(read(binaryPath), binary);
    EXPECT_TRUE(saveFailures.isEmpty());
}

TEST_F(WorkbenchFileAccessTest, NamesThatAreNotUTF8AreReadAndReplacedByTheirOwnBytes)
{
    // The file tree hands such names over with each stray byte escaped as U+DC00 + byte.
    const QByteArray folder = QFile::encodeName(m_folder.path());
    const QByteArray rawName = folder + "/caf\xe9 \"menu\".txt";
    {
        // Created through POSIX with raw bytes, so that no conversion of the name from a QString
        // can alter the stray byte.
        const int descriptor = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, "soup\n", 5), 5);
        ::close(descriptor);
    }
    // The stray byte E9 becomes 0xDC00 + 0xE9 = 0xDCE9.
    const QString escaped = m_folder.path() + QStringLiteral("/caf") + QChar(0xDCE9) + QStringLiteral(" \"menu\".txt");
    const QUrl url = QUrl::fromLocalFile(escaped);

    const EditorWorkbenchLoadedText loaded = m_files.load(url);
    ASSERT_FALSE(loaded.error.has_value()) << loaded.error->toStdString();
    EXPECT_EQ(loaded.text, QStringLiteral("soup\n"));
    ASSERT_EQ(m_files.save(url, QStringLiteral("salad\n")), std::nullopt);

    int descriptor = ::open(rawName.constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    char buffer[16] = {};
    // "salad\n" is 6 bytes. The buffer holds 16 zeroed ones, which leaves room to notice extra
    // bytes and keeps the text terminated for the comparison below.
    EXPECT_EQ(::read(descriptor, buffer, sizeof buffer), 6);
    ::close(descriptor);
    EXPECT_EQ(QByteArray(buffer), QByteArray("salad\n"));
    struct stat status {};
    ASSERT_EQ(::stat(rawName.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Nothing else was left in the folder.
    int entries = 0;
    if (DIR* directory = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(directory)) {
            // Adds 1 for each name other than the two directory entries. If the folder cannot be
            // opened the count stays 0, and the check below fails.
            entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        }
        ::closedir(directory);
    }
    // A leftover temporary file, or a save under another spelling of the name, would make this 2
    // or more.
    EXPECT_EQ(entries, 1);
    ::unlink(rawName.constData());
}
