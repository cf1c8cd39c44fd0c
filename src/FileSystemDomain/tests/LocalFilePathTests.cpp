#include "FileSystemDomain/LocalFilePath.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(LocalFilePathTest, BytesSurviveTextAndFileURL)
{
    const QByteArray paths[] = {
        "/tmp/notes\xff.txt",
        "/tmp/notes\xef\xbf\xbd.txt", // U+FFFD spelt in UTF-8: a different file
        "/tmp/caf\xc3\xa9/a b%20c#?.txt",
        "/tmp/\x80\x80/\xc3",
        "/tmp/line\nfeed\x1b[31m",
        "/tmp/\xf3\xbf\xbf\xbf/n",       // U+FFFFF, a noncharacter that URLs do not carry through
        "/tmp/\xef\xb7\x90\xef\xbf\xbe", // U+FDD0 and U+FFFE
        "/",
    };
    for (const QByteArray& bytes : paths) {
        const LocalFilePath path = LocalFilePath::fromBytes(bytes);
        EXPECT_EQ(LocalFilePath::fromText(path.text()).bytes(), bytes) << bytes.toHex().constData();
        const std::optional<LocalFilePath> back = LocalFilePath::fromFileURL(path.fileURL());
        ASSERT_TRUE(back) << bytes.toHex().constData();
        EXPECT_EQ(back->bytes(), bytes) << path.fileURL().toString().toStdString();
        // The URL survives its own serialised form too.
        const QUrl reparsed = QUrl::fromEncoded(path.fileURL().toEncoded());
        EXPECT_EQ(LocalFilePath::fromFileURL(reparsed)->bytes(), bytes);
    }
    EXPECT_NE(LocalFilePath::fromBytes(paths[0]).fileURL(), LocalFilePath::fromBytes(paths[1]).fileURL());
    EXPECT_NE(LocalFilePath::fromBytes(paths[0]).text(), LocalFilePath::fromBytes(paths[1]).text());
}

TEST(LocalFilePathTest, UTF8NamesMatchQtsOwnFileURLs)
{
    // Documents are keyed by URL: a UTF-8 path must give the URL the rest of the application makes.
    const QString path = QStringLiteral("/tmp/caf\u00e9 #1/x%y.txt");
    EXPECT_EQ(localfilepath::fileURL(path), QUrl::fromLocalFile(path));
    EXPECT_EQ(localfilepath::toLocalText(QUrl::fromLocalFile(path)), path);
    // A URL made from escaped text names the escaped bytes too.
    const QString escaped = QStringLiteral("/tmp/caf") + QChar(0xDCE9);
    EXPECT_EQ(LocalFilePath::fromFileURL(QUrl::fromLocalFile(escaped))->bytes(), QByteArray("/tmp/caf\xe9"));
}

TEST(LocalFilePathTest, OnlyLocalFileURLsNameAPath)
{
    EXPECT_FALSE(LocalFilePath::fromFileURL(QUrl(QStringLiteral("https://example.invalid/a"))));
    EXPECT_FALSE(LocalFilePath::fromFileURL(QUrl(QStringLiteral("file://otherhost/a"))));
    EXPECT_FALSE(LocalFilePath::fromFileURL(QUrl()));
    EXPECT_EQ(LocalFilePath::fromFileURL(QUrl(QStringLiteral("file://localhost/a")))->bytes(), QByteArray("/a"));
    EXPECT_EQ(localfilepath::toLocalText(QUrl(QStringLiteral("editor-workbench-diff://comparison/1"))), QString());
    // A path spelt with a leading "//" is no host's.
    for (const QByteArray& bytes : {QByteArray("//srv/x"), QByteArray("///srv/\xff")}) {
        const QUrl url = LocalFilePath::fromBytes(bytes).fileURL();
        EXPECT_EQ(url.host(), QString()) << url.toString().toStdString();
        EXPECT_EQ(LocalFilePath::fromFileURL(url)->bytes(), bytes.mid(bytes.lastIndexOf("//") + 1));
    }
}

TEST(LocalFilePathTest, AppendingResolvesDotSegmentsOnBytes)
{
    const LocalFilePath root = LocalFilePath::fromBytes("/repo\xff");
    const QString escapedName = LocalFilePath::fromBytes("notes\xff.txt").text();
    EXPECT_EQ(root.appending(escapedName).bytes(), QByteArray("/repo\xff/notes\xff.txt"));
    EXPECT_EQ(root.appending(u"a/./b/../c").bytes(), QByteArray("/repo\xff/a/c"));
    EXPECT_EQ(root.appending(u"../../../x").bytes(), QByteArray("/x"));
    EXPECT_EQ(LocalFilePath::fromBytes("/").appending(u"a//b/").bytes(), QByteArray("/a/b"));
}
