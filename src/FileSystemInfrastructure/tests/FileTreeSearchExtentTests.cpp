/*
 * Checks what a search says about its own extent: whether it was cut short, by which limit, and
 * how many files it read. The tests fill the folder to just below, at or just past a limit and
 * compare the reported cut. The two table tests empty the folder before each case, as the cases
 * reuse the same names.
 */
#include "ServiceFixture.h"

#include <functional>

using namespace kestrova;

namespace {

class SearchExtentTest : public kestrova::testing::ServiceFixture {
protected:
    // `count` files named f0000.txt and on, each holding "filler"; the last one holds the needle too.
    void writeNumbered(const QByteArray& folder, int count, const QByteArray& lastLine = "needle here\n") const
    {
        for (int i = 0; i < count; ++i) {
            // Padding to four digits makes name order follow number order: the last of 361 files
            // is f0360.txt.
            const QByteArray name = QByteArray::number(i).rightJustified(4, '0');
            write(folder + "f" + name + ".txt", "filler\n" + (i == count - 1 ? lastLine : QByteArray()));
        }
    }
    static QByteArray lines(const char* text, int count)
    {
        QByteArray content;
        for (int i = 0; i < count; ++i) {
            // Numbers in the text start at 0 but lines are counted from 1, so the result a.txt:120
            // is the line "hit 119".
            content += QByteArray(text) + ' ' + QByteArray::number(i) + '\n';
        }
        return content;
    }
};

using Cut = FileSystemSearchOutcome::Cut;

TEST_F(SearchExtentTest, TheFileLimitIsToldOnlyWhenAFileItWouldHaveReadIsLeft)
{
    // `make` is a function because the table is built before the loop empties the folder; each
    // case writes its files only when its turn comes.
    struct Case {
        const char* name;
        std::function<void()> make;
        qsizetype results;
        Cut cut;
        qint64 filesSearched;
    };
    const Case cases[] = {
        // The needle is in the 361st file: without the notice it would seem not to exist.
        {"one file past the limit", [this] { writeNumbered("", 361); }, 0, Cut::fileLimit, 360},
        {"exactly the limit", [this] { writeNumbered("", 360); }, 1, Cut::none, 360},
        {"the one left is deeper in a later folder",
         [this] {
             // The last file gets plain filler here, so the only needle is in the folder beyond
             // the limit and no result is expected.
             writeNumbered("", 360, "filler\n");
             makeFolder("z/y");
             write("z/y/last.md", "needle\n");
         },
         0, Cut::fileLimit, 360},
        {"only files the search never reads are left",
         [this] {
             writeNumbered("", 360);
             write("zz.bin", "needle\n");
             // A file of exactly this size already counts as one the search does not read.
             write("zz.txt", QByteArray(LocalFileSystemService::kMaxSearchFileSize, 'n'));
             makeFolder(".hidden");
             write(".hidden/a.txt", "needle\n");
             makeFolder("node_modules");
             write("node_modules/a.txt", "needle\n");
             write(".gitignore", "ignored/\n");
             makeFolder("ignored");
             write("ignored/a.txt", "needle\n");
             ASSERT_EQ(::mkfifo(native("zz.json").constData(), 0644), 0);
         },
         1, Cut::none, 360},
        // No folder is opened past the limit: one the search would walk is taken to hold more.
        {"an empty folder left counts",
         [this] {
             writeNumbered("", 360);
             makeFolder("zz");
         },
         1, Cut::fileLimit, 360},
        {"a link to a file left counts", [this] {
             writeNumbered("", 360);
             ASSERT_EQ(::symlink("f0000.txt", native("zz.txt").constData()), 0);
         },
         1, Cut::fileLimit, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed and made again at the same path, so files of one case cannot count
        // in the next.
        ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        c.make();
        const FileSystemSearchOutcome outcome = service().searchOutcome({QStringLiteral("needle"), false});
        EXPECT_EQ(outcome.results.size(), c.results);
        EXPECT_EQ(outcome.cut, c.cut);
        EXPECT_EQ(outcome.filesSearched, c.filesSearched);
        // The plain search finds the same lines.
        EXPECT_EQ(service().search({QStringLiteral("needle"), false}).size(), c.results);
    }
}

TEST_F(SearchExtentTest, TheResultLimitIsToldWhenMoreMatchesOrFilesAreLeft)
{
    // The cases write 120 lines, which must equal this limit; the size check in the loop fails if
    // the two part.
    const qsizetype limit = LocalFileSystemService::kMaxSearchResults;
    struct Case {
        const char* name;
        std::function<void()> make;
        Cut cut;
    };
    const Case cases[] = {
        {"exactly the limit in one file", [this] { write("a.txt", lines("hit", 120)); }, Cut::none},
        {"one line more in the same file", [this] { write("a.txt", lines("hit", 121)); },
         Cut::resultLimit},
        {"the rest in the next file",
         [this] {
             write("a.txt", lines("hit", 120));
             write("b.txt", "hit\n");
         },
         Cut::resultLimit},
        {"the next file read holds no match",
         [this] {
             // The next file has to be read to know that it holds no match; only then can the
             // search say that nothing was cut.
             write("a.txt", lines("hit", 120));
             write("b.txt", "miss\n");
         },
         Cut::none},
        {"a file left unread past many read ones",
         [this] {
             // None of the 200 further files matches, and 201 files are below the limit of 360
             // seen above, so it is files left unread that make this a cut.
             write("a.txt", lines("hit", 120));
             makeFolder("b");
             writeNumbered("b/", 200, "miss\n");
         },
         Cut::resultLimit},
        {"limit reached, then only what is never read",
         [this] {
             write("a.txt", lines("hit", 120));
             write("b.png", "hit\n");
         },
         Cut::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        c.make();
        const FileSystemSearchOutcome outcome = service().searchOutcome({QStringLiteral("hit"), false});
        ASSERT_EQ(outcome.results.size(), limit);
        EXPECT_EQ(outcome.results.last().id, QStringLiteral("a.txt:120"));
        EXPECT_EQ(outcome.cut, c.cut);
    }
}

TEST_F(SearchExtentTest, BothLimitsAtOnceSayTheResultLimit)
{
    write("a.txt", lines("hit", 60));
    write("b.txt", lines("hit", 61));
    write("c.txt", "hit\n");
    // The second argument limits the files read, here to two. 60 + 61 is 121 matches, one over the
    // result limit, in the last file allowed, while c.txt is left: both limits apply and the
    // result limit is the one told.
    const FileSystemSearchOutcome twoFiles = service(260, 2).searchOutcome({QStringLiteral("hit"), false});
    EXPECT_EQ(twoFiles.results.size(), 120);
    EXPECT_EQ(twoFiles.cut, Cut::resultLimit);
    EXPECT_EQ(twoFiles.filesSearched, 2);

    // Now the two files give exactly 120, so the answer turns on c.txt alone: left unread with two
    // files allowed, or read with three and holding match 121. Once it is unlinked nothing is left
    // and there is no cut.
    write("b.txt", lines("hit", 60));
    EXPECT_EQ(service(260, 2).searchOutcome({QStringLiteral("hit"), false}).cut, Cut::resultLimit) << "c.txt left";
    EXPECT_EQ(service(260, 3).searchOutcome({QStringLiteral("hit"), false}).cut, Cut::resultLimit) << "c.txt's match";
    ::unlink(native("c.txt").constData());
    EXPECT_EQ(service(260, 2).searchOutcome({QStringLiteral("hit"), false}).cut, Cut::none);
}

TEST_F(SearchExtentTest, AShortQueryIsNoCutSearch)
{
    // 400 files are more than the 360 a search reads, so a search that ran would report a cut; no
    // cut and 0 files searched show that the query was turned away before any reading.
    writeNumbered("", 400);
    const FileSystemSearchOutcome outcome = service().searchOutcome({QStringLiteral(" n "), false});
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_EQ(outcome.cut, Cut::none);
    EXPECT_EQ(outcome.filesSearched, 0);
}

} // namespace
