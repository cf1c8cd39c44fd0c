/*
 * Checks how clipboard content turns into the bytes a terminal pane sends to its program. The
 * first tests call the payload resolver and the image store directly: files are quoted for the
 * shell, an image is saved as a PNG and its path pasted, and plain text is left to the emulator.
 * The next ones paste through a whole view and collect the emulator's output without starting a
 * process. The last one pastes into real shells and reads back what a command received. The view
 * tests share the application's clipboard, so each sets its content before it pastes.
 */
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalClipboardImageStore.h"
#include "Terminal/TerminalError.h"
#include "Terminal/TerminalPasteboardPayloadResolver.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// A file URL whose path holds exactly these bytes (control characters, invalid UTF-8 and all).
QUrl fileURL(const QByteArray& path)
{
    // Percent-encoding leaves only ASCII in the string, so no byte is lost on the way through
    // QString: 0xE9 travels as "%E9" and is never decoded as text. The slash is exempt so that the
    // path keeps its components.
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/")));
}

// The caller owns the result; the tests hand it on with release(), because QClipboard::setMimeData
// takes ownership.
std::unique_ptr<QMimeData> mimeWithURLs(const QList<QUrl>& urls)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

// Restores an environment variable when the test ends.
struct ScopedVariable {
    // The old state is read in the initialisers, before the body overwrites it. Only the pointer
    // to the name is kept, so the name must outlive the object, as a string literal does.
    ScopedVariable(const char* name, const QByteArray& value)
        : name(name)
        , had(qEnvironmentVariableIsSet(name))
        , old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had) {
            qputenv(name, old);
        } else {
            // qgetenv returns an empty array both for an unset and for an empty variable, so `had`
            // decides between removing it and putting an empty value back.
            qunsetenv(name);
        }
    }
    const char* name;
    bool had;
    QByteArray old;
};

// Sent raw, this name would end a bracketed paste with ESC[201~, clear the input line with Ctrl-U
// (0x15) and run "touch PWNED" at the line feed. A file called PWNED is therefore the sign that
// part of the name was run as a command.
const QByteArray hostileName = "a\x1b[201~\x15touch PWNED\nb";

} // namespace

TEST(TerminalPasteTest, PathsAreQuotedForTheShellThatReadsThem)
{
    using Q = TerminalPathQuoting;
    // An `expected` of nullopt means that the path has no acceptable form under that quoting,
    // which is different from an empty result.
    struct Case {
        QByteArray path;
        Q quoting;
        std::optional<QByteArray> expected;
    };
    // A quote inside single quotes has to close them, add an escaped quote and open them again:
    // it's becomes 'it'\''s'. SingleOrAnsiCQuotes keeps this plain form where it can and changes
    // to $'...' for control characters or invalid UTF-8. There \x takes at most two hex digits, so
    // \x0ab reads as a line feed followed by the letter b.
    const Case cases[] = {
        {"/x/My File.txt", Q::SingleQuotes, QByteArray("'/x/My File.txt'")},
        {"/x/it's.png", Q::SingleQuotes, QByteArray("'/x/it'\\''s.png'")},
        {"/x/it's.png", Q::SingleOrAnsiCQuotes, QByteArray("'/x/it'\\''s.png'")},
        {"/x/$HOME `id` \"q\" \\", Q::SingleQuotes, QByteArray("'/x/$HOME `id` \"q\" \\'")},
        {"/x/\xe6\x97\xa5\xe6\x9c\xac.txt", Q::SingleQuotes, QByteArray("'/x/\xe6\x97\xa5\xe6\x9c\xac.txt'")},
        // Control characters: escaped for bash and zsh, left out for any other shell.
        {"/x/" + hostileName, Q::SingleOrAnsiCQuotes, QByteArray("$'/x/a\\x1b[201~\\x15touch PWNED\\x0ab'")},
        {"/x/" + hostileName, Q::SingleQuotes, std::nullopt},
        {"/x/tab\there", Q::SingleQuotes, std::nullopt},
        {"/x/del\x7f", Q::SingleOrAnsiCQuotes, QByteArray("$'/x/del\\x7f'")},
        {"/x/it's\x01\\", Q::SingleOrAnsiCQuotes, QByteArray("$'/x/it\\'s\\x01\\\\'")},
        // A C1 control (U+009B, the one-byte CSI) counts as a control too.
        {"/x/c1\xc2\x9b", Q::SingleQuotes, std::nullopt},
        {"/x/c1\xc2\x9b", Q::SingleOrAnsiCQuotes, QByteArray("$'/x/c1\\xc2\\x9b'")},
        // A name that is not UTF-8 keeps its bytes.
        {"/x/latin1-\xe9", Q::SingleQuotes, QByteArray("'/x/latin1-\xe9'")},
        {"/x/latin1-\xe9", Q::SingleOrAnsiCQuotes, QByteArray("$'/x/latin1-\\xe9'")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalPasteboardPayloadResolver::quotedPath(c.path, c.quoting), c.expected)
            << c.path.toStdString();
    }
}

TEST(TerminalPasteTest, PasteTextJoinsStandardisedPathsAndLeavesOutThoseThatCannotBeSentSafely)
{
    TerminalPasteboardPayloadResolver resolver;
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/x/My File.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/x/it's.png"))};
    EXPECT_EQ(resolver.pasteText(urls), QByteArray("'/x/My File.txt' '/x/it'\\''s.png'"));
    // The URL is decoded and its path cleaned before quoting: "." goes, "a/.." cancels out and %20
    // becomes a space, which leaves /x/b c.
    EXPECT_EQ(resolver.pasteText({QUrl(QStringLiteral("file:///x/./a/../b%20c"))}), QByteArray("'/x/b c'"));
    // The quoting has not been set yet, so the default applies, and it refuses control characters.
    // The refused path goes without leaving a separator behind, and the other path is still
    // pasted.
    EXPECT_EQ(resolver.pasteText({fileURL("/x/" + hostileName), urls[0]}), QByteArray("'/x/My File.txt'"));
    resolver.quoting = TerminalPathQuoting::SingleOrAnsiCQuotes;
    EXPECT_EQ(resolver.pasteText({fileURL("/x/" + hostileName), urls[0]}),
              QByteArray("$'/x/a\\x1b[201~\\x15touch PWNED\\x0ab' '/x/My File.txt'"));
    EXPECT_EQ(resolver.pasteText({fileURL("/x/latin1-\xe9")}), QByteArray("$'/x/latin1-\\xe9'"));

    using R = TerminalPasteboardPayloadResolver;
    // The choice goes by the shell's name, whatever its folder, and the dash that marks a login
    // shell must not hide it. Other names, and an empty one, get SingleQuotes, since $'...' cannot
    // be relied on there.
    EXPECT_EQ(R::quotingForShell(QStringLiteral("/bin/bash")), TerminalPathQuoting::SingleOrAnsiCQuotes);
    EXPECT_EQ(R::quotingForShell(QStringLiteral("/usr/bin/zsh")), TerminalPathQuoting::SingleOrAnsiCQuotes);
    EXPECT_EQ(R::quotingForShell(QStringLiteral("-zsh")), TerminalPathQuoting::SingleOrAnsiCQuotes);
    EXPECT_EQ(R::quotingForShell(QStringLiteral("/bin/sh")), TerminalPathQuoting::SingleQuotes);
    EXPECT_EQ(R::quotingForShell(QStringLiteral("/usr/bin/fish")), TerminalPathQuoting::SingleQuotes);
    EXPECT_EQ(R::quotingForShell(QString()), TerminalPathQuoting::SingleQuotes);
}

TEST(TerminalPasteTest, FilesWinOverAnImageAndAnImageOverText)
{
    QTemporaryDir folder;
    TerminalPasteboardPayloadResolver resolver;
    resolver.imageStore = TerminalClipboardImageStore::makeDefault();
    resolver.imageStore.directory = folder.filePath(QStringLiteral("images"));

    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);

    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(QStringLiteral("/x/a.txt"))});
    both.setImageData(image);
    EXPECT_EQ(resolver.resolve(&both), QByteArray("'/x/a.txt'"));
    // The missing folder shows that the image was not even saved when files took precedence; a
    // needless paste file would otherwise stay on disk.
    EXPECT_FALSE(QDir(resolver.imageStore.directory).exists());

    // A web address is not a file: the image is pasted instead, then nothing but text is left.
    QMimeData webAndImage;
    webAndImage.setUrls({QUrl(QStringLiteral("https://example.org/x"))});
    webAndImage.setImageData(image);
    // An empty list says that there were URLs but none was a file, while nullopt, as for the text
    // below, says that there were no URLs at all.
    EXPECT_EQ(TerminalPasteboardPayloadResolver::fileURLs(&webAndImage), QList<QUrl>());
    const auto imagePath = resolver.resolve(&webAndImage);
    ASSERT_TRUE(imagePath.has_value());
    // Only the prefix is compared, because the real clock and a random UUID make up the rest of
    // the name.
    EXPECT_TRUE(imagePath->startsWith("'" + resolver.imageStore.directory.toUtf8() + "/clipboard-image-"));

    QMimeData text;
    text.setText(QStringLiteral("plain"));
    EXPECT_EQ(resolver.resolve(&text), std::nullopt);
    EXPECT_EQ(TerminalPasteboardPayloadResolver::fileURLs(&text), std::nullopt);

    // An image that cannot be saved leaves the paste to the terminal's own text paste.
    QFile blocker(folder.filePath(QStringLiteral("blocker")));
    // A regular file stands where a parent folder would be needed, so creating the folder fails
    // even for root, which permissions alone would not ensure.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    resolver.imageStore.directory = folder.filePath(QStringLiteral("blocker/images"));
    EXPECT_EQ(resolver.resolve(&webAndImage), std::nullopt);
}

TEST(TerminalPasteTest, ImageFilesAreNamedByUtcTimeAndUuidAndWrittenAtomically)
{
    QTemporaryDir folder;
    TerminalClipboardImageStore store;
    store.directory = folder.filePath(QStringLiteral("a/b/ClipboardImages"));
    // 16:30:12.345 at one hour ahead of UTC is 15:30:12 UTC, hence 153012 in the name; the
    // milliseconds are dropped. From the UUID come the first eight hex digits, in upper case.
    store.now = [] { return QDateTime(QDate(2025, 3, 4), QTime(16, 30, 12, 345), Qt::OffsetFromUTC, 3600); };
    store.makeUUID = [] { return QUuid(QStringLiteral("{1a2b3c4d-0000-4000-8000-000000000000}")); };
    EXPECT_EQ(store.fileName(), QStringLiteral("clipboard-image-2025-03-04T153012-1A2B3C4D.png"));

    // None of the three nested folders exists yet, so save() has to create them all.
    const QUrl saved = store.save(QByteArray("png bytes"));
    EXPECT_EQ(saved, QUrl::fromLocalFile(store.directory + QStringLiteral("/clipboard-image-2025-03-04T153012-1A2B3C4D.png")));
    QFile file(saved.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("png bytes"));
    // Hidden files are listed too, so that a temporary file left over from the write would be
    // noticed.
    EXPECT_EQ(QDir(store.directory).entryList(QDir::Files | QDir::Hidden), QStringList{saved.fileName()});

    store.directory = saved.toLocalFile() + QStringLiteral("/under-a-file");
    EXPECT_THROW(store.save(QByteArray("x")), TerminalError);
}

TEST(TerminalPasteUiTest, PastedFilesArriveQuotedAndInsideTheMarkersOnlyWhenTheProgramAskedForThem)
{
    TavikPaneTerminalView view;
    QByteArray sent;
    QObject::connect(&view.emulator(), &TerminalEmulator::output, [&](const QByteArray& bytes) { sent += bytes; });
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/x/My File.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/x/it's.png"))};
    QGuiApplication::clipboard()->setMimeData(mimeWithURLs(urls).release());

    view.paste();
    EXPECT_EQ(sent, QByteArray("'/x/My File.txt' '/x/it'\\''s.png'"));

    sent.clear();
    // The program's request for bracketed paste. The mode stays on for the rest of the test, which
    // is why the later expectations have markers as well.
    view.emulator().receive("\x1b[?2004h");
    view.paste();
    EXPECT_EQ(sent, QByteArray("\x1b[200~'/x/My File.txt' '/x/it'\\''s.png'\x1b[201~"));

    // Without a known shell a name with control characters is left out; nothing at all is sent
    // when nothing is left, and the clipboard's text is not pasted in its place.
    auto hostile = mimeWithURLs({fileURL("/x/" + hostileName)});
    // The text is offered beside the URL so that a fallback to pasting text would show up in
    // `sent`.
    hostile->setText(QString::fromLatin1("/x/" + hostileName));
    QGuiApplication::clipboard()->setMimeData(hostile.release());
    sent.clear();
    view.paste();
    EXPECT_TRUE(sent.isEmpty());

    // Plain text goes through the emulator's own paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo hi\n"));
    sent.clear();
    view.paste();
    // The line feed arrives as a carriage return, the byte that the Enter key sends.
    EXPECT_EQ(sent, QByteArray("\x1b[200~echo hi\r\x1b[201~"));

    // A bracketed payload never carries a control character, whatever a caller hands over: no
    // escape, no signal character, no DEL, as the emulator's own paste.
    sent.clear();
    // This call skips the path quoting, so the filter is tested alone. ESC, 0x03, DEL and U+009B
    // (bytes C2 9B) are removed; the "[201~" that remains is harmless text without its ESC.
    view.sendPastePayload(QByteArray("x\x1b[201~y\x03z\x7f\xc2\x9b."));
    EXPECT_EQ(sent, QByteArray("\x1b[200~x[201~yz.\x1b[201~"));
}

TEST(TerminalPasteUiTest, AnImagePasteWritesAPngUnderTheCachesFolderAndPastesItsPath)
{
    QTemporaryDir cache;
    // Set before anything asks for the cache location, and declared after `cache`, so the variable
    // is restored before the temporary folder is deleted.
    ScopedVariable xdgCache("XDG_CACHE_HOME", cache.path().toUtf8());
    TavikPaneTerminalView view;
    QByteArray sent;
    QObject::connect(&view.emulator(), &TerminalEmulator::output, [&](const QByteArray& bytes) { sent += bytes; });

    QImage image(5, 7, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime.release());

    // Pasting the same image twice must give two files, even within one second, when only the UUID
    // part of the names differs.
    view.paste();
    view.paste();

    QStringList files;
    QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    ASSERT_EQ(files.size(), 2);
    const QRegularExpression pattern(
        QStringLiteral("/ClipboardImages/clipboard-image-\\d{4}-\\d\\d-\\d\\dT\\d{6}-[0-9A-F]{8}\\.png$"));
    for (const QString& file : files) {
        EXPECT_TRUE(pattern.match(file).hasMatch()) << file.toStdString();
        EXPECT_TRUE(file.startsWith(cache.path() + QLatin1Char('/')));
        const QImage read(file);
        EXPECT_EQ(read.size(), QSize(5, 7));
        EXPECT_EQ(read.pixelColor(2, 3), QColor(10, 20, 30));
    }
    const QByteArray first = "'" + files[0].toUtf8() + "'";
    const QByteArray second = "'" + files[1].toUtf8() + "'";
    // Two names from the same second sort by their UUIDs and not by paste order, so both orders
    // are accepted. There are no markers, because nothing turned bracketed paste on in this view.
    EXPECT_TRUE(sent == first + second || sent == second + first) << sent.toStdString();
}

// The hostile name goes through a real shell's line editor (bracketed paste on, as bash and zsh
// set it) and must reach the command as one argument holding exactly its bytes.
TEST(TerminalPasteIntegrationTest, ANameThatTriesToEndTheBracketedPasteReachesTheShellAsOneArgument)
{
    struct Shell {
        QByteArray executable;
        QByteArrayList arguments;
    };
    // The options keep the user's own startup files out, which could change the prompt or the key
    // bindings.
    const Shell shells[] = {
        {"/bin/bash", {"--norc", "--noprofile", "-i"}},
        {"/bin/zsh", {"-f", "-i"}},
    };
    for (const Shell& shell : shells) {
        if (!QFile::exists(QString::fromUtf8(shell.executable))) {
            continue;
        }
        SCOPED_TRACE(shell.executable.toStdString());
        QTemporaryDir folder;
        // The suffix adds a quote, a space and a byte that is not UTF-8, so one name covers all
        // the quoting cases. No such file is created; only its name is passed on.
        const QByteArray path = QFile::encodeName(folder.path()) + "/" + hostileName + "'s \xe9";
        QGuiApplication::clipboard()->setMimeData(mimeWithURLs({fileURL(path)}).release());

        TavikPaneTerminalView view;
        view.resize(600, 300);
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        const QByteArrayList environment{"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                         "HOME=" + QFile::encodeName(folder.path()), "PS1=ready> ",
                                         "LANG=C.UTF-8"};
        view.startProcess(shell.executable, shell.arguments, environment, shell.executable,
                          QFile::encodeName(folder.path()));
        ASSERT_TRUE(waitUntil([&] { return view.emulator().lineText(view.emulator().cursor().row).startsWith(QStringLiteral("ready>")); }));
        // The prompt alone is not enough: a paste sent before the line editor turns the mode on
        // would go out without markers.
        ASSERT_TRUE(waitUntil([&] { return view.emulator().isBracketedPasteEnabled(); }));

        // printf repeats %s for every argument and puts nothing between them, so a name split at
        // its spaces would come out without them and fail the comparison.
        view.send(QStringLiteral("printf %s "));
        // Since the name holds control characters, it is sent only if the view chose $'...'
        // quoting for the running shell.
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        view.send(QStringLiteral(" > out.bin; echo finished\r"));
        const QString outFile = folder.filePath(QStringLiteral("out.bin"));
        EXPECT_TRUE(waitUntil([&] {
            for (int row = 0; row < view.emulator().rows(); ++row) {
                // The whole row must match, so the typed command, which also contains "echo
                // finished", does not end the wait early.
                if (view.emulator().lineText(row) == QStringLiteral("finished")) {
                    return true;
                }
            }
            return false;
        }));
        QFile out(outFile);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), path);
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("PWNED"))));
        view.terminate();
    }
}
