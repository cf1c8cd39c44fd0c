#include "TextBufferTestSupport.h"
#include "TextTestSupport.h"

#include "EditorEngine/FrozenTextUtf8.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kestrova;
// A save reads the text on another thread while the user types on. The frozen text it takes keeps the
// text of its moment through every kind of edit after it (typing where the text was frozen, typing
// elsewhere, a cut across the pieces the edits made, a paste, the whole text replaced), read on
// another thread while the edits go on; and no edit copies the text on its account: the buffer still
// reads its untouched units from the very strings the frozen text holds, and an edit copies at most
// the small piece it writes into.
TEST(TextBufferTest, AFrozenTextKeepsItsMomentAndNoLaterEditCopiesTheText)
{
    QString line = u"int value = call(1); // é 文 \U0001F600\r\n"_qs;
    QString start;
    while (start.size() < 400'000) {
        start += line;
    }
    // The most units one edit may copy: the pieces it writes into, never the text.
    constexpr quint64 kSmall = 4 * 65'536;
    const struct {
        const char* name;
        qint64 location;
        qint64 removed;
        QString inserted;
    } edits[] = {
        {"typing in the middle", 200'000, 0, u"x"_qs},
        {"typing on", 200'001, 0, u"y"_qs},
        {"deleting back", 200'001, 1, QString()},
        {"typing far away", 30, 0, u"z"_qs},
        {"a line break at the end", -1, 0, u"\n"_qs},
        {"a cut across the pieces", 100'000, 150'000, u"cut"_qs},
        {"a paste", 10, 0, QString(70'000, u'p')},
        {"deleting at the start", 0, 1, QString()},
    };
    TextBuffer buffer(start);
    QString expected = start;
    std::vector<std::pair<FrozenText, QString>> frozen;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        frozen.emplace_back(buffer.frozenText(), expected);
        // Read on another thread while this one edits.
        std::thread reader([held = frozen.back().first, text = frozen.back().second] {
            EXPECT_EQ(held.toString(), text);
        });
        const qint64 location = edit.location < 0 ? expected.size() : edit.location;
        const quint64 copiedBefore = buffer.unitsCopiedByEdits();
        buffer.replace(location, edit.removed, edit.inserted);
        expected.replace(location, edit.removed, edit.inserted);
        EXPECT_LE(buffer.unitsCopiedByEdits() - copiedBefore, kSmall) << "the edit copied the text";
        reader.join();
        // The units far from the edit are still read from the strings the frozen text holds.
        const QList<QStringView> frozenRuns = frozen.back().first.runs();
        const auto shared = [&](QStringView run) {
            return std::any_of(frozenRuns.cbegin(), frozenRuns.cend(), [&](QStringView held) {
                return run.data() >= held.data() && run.data() + run.size() <= held.data() + held.size();
            });
        };
        QString scratch;
        const qint64 far = location > expected.size() / 2 ? 0 : expected.size() - 100;
        const QStringView farUnits = buffer.view(far, 100, scratch);
        EXPECT_TRUE(scratch.isEmpty() && shared(farUnits)) << "the units far from the edit were copied";
        ASSERT_EQ(buffer.mid(0, buffer.utf16Length()), expected);
        ASSERT_EQ(buffer.lineStartOffsets(), naiveLines(expected).starts);
    }
    // The whole text replaced, and then joined: the frozen texts still read as they were.
    buffer = TextBuffer(u"new"_qs);
    for (const auto& [held, text] : frozen) {
        EXPECT_EQ(held.size(), text.size());
        EXPECT_EQ(held.toString(), text);
    }
}

// A save writes a frozen text's UTF-8 run by run, so that it holds the file's bytes and no joined copy
// of the text: the bytes must be those of the whole string, whatever the runs cut (a surrogate pair, a
// CRLF), after a prefix (a byte order mark), and a lone surrogate anywhere gives none.
TEST(TextBufferTest, AFrozenTextsUtf8IsTheWholeStringsWhateverItsRunsCut)
{
    // A text longer than the pieces an edit writes in place, so that an edit cuts it into runs; the cut
    // falls the edit window's width before the edit.
    const qint64 window = 8'192;
    const auto cutBetween = [&](const QString& left, const QString& right) {
        const QString head = QString(70'000, u'a') + u"\r\né文字 "_qs;
        TextBuffer buffer(head + left + right + QString(2 * window, u'b'));
        const qint64 cut = head.size() + left.size();
        buffer.replace(cut + window, 0, u"x");
        return buffer;
    };
    const QString emoji = u"\U0001F600"_qs;
    struct Case {
        const char* name;
        TextBuffer buffer;
        QByteArray prefix;
        bool encodable;
    };
    const std::vector<Case> cases{
        {"one run", TextBuffer(u"line\r\nzwei\r\u00e9\u6587\U0001F600\n"_qs), {}, true},
        {"one run after a byte order mark", TextBuffer(u"\u00e9\r\n"_qs), QByteArray("\xEF\xBB\xBF", 3), true},
        {"a surrogate pair cut between two runs", cutBetween(emoji.left(1), emoji.mid(1)), {}, true},
        {"a CRLF cut between two runs", cutBetween(u"\r"_qs, u"\n"_qs), QByteArray("\xEF\xBB\xBF", 3), true},
        {"a lone high surrogate before a run's end", cutBetween(emoji.left(1), u"c"_qs), {}, false},
        {"a lone low surrogate", TextBuffer(u"a"_qs + emoji.mid(1) + u"b"_qs), {}, false},
        {"a high surrogate ending the text", TextBuffer(u"ab"_qs + emoji.left(1)), {}, false},
        {"the empty text", TextBuffer(), {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const FrozenText frozen = test.buffer.frozenText();
        const QString whole = frozen.toString();
        const std::optional<QByteArray> bytes = frozen.toUtf8(test.prefix);
        ASSERT_EQ(bytes.has_value(), test.encodable);
        const std::optional<qint64> size = frozenutf8::size(frozen);
        ASSERT_EQ(size.has_value(), test.encodable);
        if (bytes) {
            EXPECT_EQ(*bytes, test.prefix + whole.toUtf8());
            EXPECT_EQ(QString::fromUtf8(bytes->sliced(test.prefix.size())), whole);
            EXPECT_EQ(*size, bytes->size() - test.prefix.size());
        }
        // Made a chunk at a time (a save's road), the same bytes: no chunk over its size, and none
        // begins inside a character. A lone surrogate stops the chunks with false.
        for (const qsizetype chunkBytes : {qsizetype(4), qsizetype(5), qsizetype(7), qsizetype(4096)}) {
            SCOPED_TRACE(chunkBytes);
            QByteArray joined;
            bool wellCut = true;
            const bool made = frozenutf8::write(frozen, test.prefix, [&](QByteArrayView chunk) {
                wellCut = wellCut && !chunk.isEmpty() && chunk.size() <= chunkBytes
                    && (joined.size() < test.prefix.size() || (uchar(chunk.front()) & 0xC0) != 0x80);
                joined.append(chunk);
                return true;
            }, chunkBytes);
            EXPECT_EQ(made, test.encodable);
            EXPECT_TRUE(wellCut);
            if (bytes) {
                EXPECT_EQ(joined, *bytes);
            }
        }
    }
    // A sink that takes no more stops the chunks there.
    int handed = 0;
    EXPECT_FALSE(frozenutf8::write(cases[0].buffer.frozenText(), {}, [&handed](QByteArrayView) { return ++handed < 2; }, 4));
    EXPECT_EQ(handed, 2);
    // The cut does fall inside the pair.
    const QList<QStringView> runs = cases[2].buffer.frozenText().runs();
    ASSERT_GE(runs.size(), 2);
    EXPECT_TRUE(runs[0].back().isHighSurrogate());
    EXPECT_TRUE(runs[1].front().isLowSurrogate());
}
