#include "TextBufferTestSupport.h"
#include "TextTestSupport.h"

#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace kestrova;
TEST(TextBufferTest, ReplacingAndApplyingKeepTheIndexOfABufferBuiltWhole)
{
    // Random texts of CR, LF, CRLF and letters, and random replacements (breaks split, joined, made
    // and removed at either end of the span, on the first and the last line): the index carried over
    // must be the one a whole rebuild gives.
    std::mt19937 random(5);
    const QString units = QStringLiteral("ab\r\n\n\r");
    const auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            text += units[static_cast<qsizetype>(random() % units.size())];
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const TextBuffer buffer(randomText(static_cast<int>(random() % 40)));
        const qint64 length = buffer.utf16Length();
        const qint64 location = static_cast<qint64>(random() % (length + 1));
        const qint64 removed = static_cast<qint64>(random() % (length - location + 1));
        const QString inserted = randomText(static_cast<int>(random() % 6));
        QString text = buffer.storage();
        text.replace(location, removed, inserted);
        const TextBuffer whole(text);
        const TextBuffer replaced = buffer.replacing(text, location, removed, inserted.size());
        ASSERT_EQ(replaced.lineStartOffsets(), whole.lineStartOffsets())
            << "round " << round << " at " << location << " -" << removed << " +" << inserted.size();
        ASSERT_EQ(replaced.lineContentLengths(), whole.lineContentLengths()) << "round " << round;
        ASSERT_EQ(replaced.storage(), text);
        // An edit applied in place brings its index up the same way.
        TextBuffer applied = buffer;
        applied.apply(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
        ASSERT_EQ(applied.storage(), text) << "round " << round;
        ASSERT_EQ(applied.lineStartOffsets(), whole.lineStartOffsets()) << "round " << round << " (apply)";
        ASSERT_EQ(applied.lineContentLengths(), whole.lineContentLengths()) << "round " << round << " (apply)";
    }
    // A promise the text does not keep falls back to indexing it whole.
    const TextBuffer buffer(QStringLiteral("a\nb\nc\n"));
    EXPECT_EQ(buffer.replacing(QStringLiteral("x\ny"), 0, 1, 1).lineStartOffsets(),
              TextBuffer(QStringLiteral("x\ny")).lineStartOffsets());
}

TEST(TextBufferTest, LongEditSessionsReadLikeAPlainString)
{
    // One buffer edited thousands of times, as typing, deleting and pasting do, against a plain string
    // edited the same way: every read is checked against the string and its naively split lines while
    // the text lies in whatever pieces the edits left (mostly without `storage`, which joins them), with
    // texts of CR, LF, CRLF, accented and CJK letters and surrogate pairs, and edits both near the last
    // one and far from it, large enough at times to cut the text into new pieces.
    const QStringList pieces{u"a"_qs,  u"b"_qs,      u"\n"_qs,       u"\r"_qs,        u"\r\n"_qs, u" "_qs,
                             u"é"_qs,  u"文字"_qs,   u"\U0001F600"_qs, u"\n\n"_qs,      u"\r\r\n"_qs};
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto randomText = [&](int count) {
            QString text;
            for (int i = 0; i < count; ++i) {
                text += pieces[qsizetype(random() % pieces.size())];
            }
            return text;
        };
        QString expected = randomText(int(random() % 300));
        TextBuffer buffer(expected);
        qint64 caret = 0;
        std::optional<std::pair<TextBuffer, QString>> copy;
        for (int step = 0; step < 2000; ++step) {
            const qint64 length = expected.size();
            qint64 location = 0;
            qint64 removed = 0;
            QString inserted;
            switch (random() % 6) {
            case 0:
            case 1: // typing at the caret
                location = qMin(caret, length);
                inserted = randomText(1);
                break;
            case 2: // deleting before the caret
                location = qMax<qint64>(qMin(caret, length) - 1, 0);
                removed = qMin<qint64>(1, length - location);
                break;
            case 3: // an edit anywhere
                location = qint64(random() % (length + 1));
                removed = qint64(random() % (qMin<qint64>(length - location, 40) + 1));
                inserted = randomText(int(random() % 8));
                break;
            case 4: // now and then a large paste
                location = qint64(random() % (length + 1));
                inserted = randomText(random() % 4 == 0 ? int(600 + random() % 600) : int(random() % 30));
                break;
            default: // a large cut
                location = qint64(random() % (length + 1));
                removed = qint64(random() % (length - location + 1));
                break;
            }
            if (random() % 2 == 0) {
                buffer.replace(location, removed, inserted);
            } else {
                const TextChange change =
                    buffer.apply(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
                ASSERT_EQ(change.replacedText, expected.mid(location, removed)) << "step " << step;
            }
            expected.replace(location, removed, inserted);
            caret = location + inserted.size();

            const NaiveLines lines = naiveLines(expected);
            ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
            ASSERT_EQ(buffer.lineCount(), lines.starts.size()) << "step " << step;
            // The lines around the edit and a few anywhere.
            const qint64 editLine = qint64(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), location)
                                           - lines.starts.cbegin());
            for (const qint64 line : {editLine - 1, editLine, editLine + 1, qint64(1), qint64(lines.starts.size()),
                                      qint64(random() % lines.starts.size()) + 1}) {
                if (line < 1 || line > lines.starts.size()) {
                    continue;
                }
                const qint64 start = lines.starts[line - 1];
                const qint64 content = lines.contentLengths[line - 1];
                ASSERT_EQ(buffer.lineStartOffset(line), start) << "step " << step << " line " << line;
                ASSERT_EQ(buffer.lineContentLength(line), content) << "step " << step << " line " << line;
                const LineInfo info = buffer.lineInfo(line);
                ASSERT_EQ(info.text, expected.mid(start, content)) << "step " << step << " line " << line;
                const qint64 end = line < lines.starts.size() ? lines.starts[line] : expected.size();
                ASSERT_EQ(info.hasLineEnding, end > start + content);
                const QString ownBreak = expected.mid(start + content, end - start - content);
                if (!ownBreak.isEmpty()) {
                    ASSERT_EQ(buffer.lineBreak(line).toString(), ownBreak) << "step " << step << " line " << line;
                }
            }
            // Ranges around the last edit and anywhere.
            QString scratch;
            for (int probe = 0; probe < 4; ++probe) {
                const qint64 from = probe == 0 ? qMax<qint64>(caret - 3, 0) : qint64(random() % (expected.size() + 1));
                const qint64 count = qint64(random() % 12);
                ASSERT_EQ(buffer.mid(from, count), expected.mid(from, count)) << "step " << step;
                ASSERT_EQ(buffer.view(from, count, scratch).toString(), expected.mid(from, count)) << "step " << step;
                if (from < expected.size()) {
                    ASSERT_EQ(buffer.at(from), expected[from]) << "step " << step << " at " << from;
                }
                const qint64 lineOfFrom = qint64(std::upper_bound(lines.starts.cbegin(), lines.starts.cend(), from)
                                                 - lines.starts.cbegin());
                ASSERT_EQ(buffer.lineNumber(from), lineOfFrom) << "step " << step << " at " << from;
                ASSERT_EQ(buffer.position(from), EditorPosition(lineOfFrom, from - lines.starts[lineOfFrom - 1] + 1));
            }
            QString runs;
            for (const QStringView run : buffer.runs()) {
                runs += run;
            }
            ASSERT_EQ(runs, expected) << "step " << step;
            if (step % 97 == 0) {
                ASSERT_EQ(buffer.lineStartOffsets(), lines.starts) << "step " << step;
                ASSERT_EQ(buffer.lineContentLengths(), lines.contentLengths) << "step " << step;
            }
            if (step % 211 == 0) {
                // The whole text as one string joins the pieces; the next edit cuts them again.
                ASSERT_EQ(buffer.storage(), expected) << "step " << step;
            }
            // A copy shares the text until one side changes: edits of either never reach the other.
            if (step % 500 == 0) {
                copy.emplace(buffer, expected);
            } else if (copy && step % 500 == 250) {
                ASSERT_EQ(copy->first.storage(), copy->second) << "step " << step;
                ASSERT_EQ(copy->first.lineStartOffsets(), naiveLines(copy->second).starts) << "step " << step;
                copy->first.replace(0, 1, u"copy");
                copy->second.replace(0, 1, u"copy"_qs);
                ASSERT_EQ(copy->first.mid(0, 8), copy->second.left(8));
            }
        }
        ASSERT_EQ(buffer.storage(), expected);
        ASSERT_EQ(buffer, TextBuffer(expected));
    }
}

// A line longer than the pieces an edit writes (a minified file's one line): after each edit in it, every
// reader views the edited line in place, without a copy, and the buffer still reads like a plain
// string edited the same way, breaks typed into the line, its halves joined and CRLF pairs split and
// made included.
TEST(TextBufferTest, AnEditedLongLineIsReadInPlace)
{
    // Longer than the 65,536 units from which the buffer gathers an edited line into one piece.
    constexpr qint64 kLong = 65'536;
    const qint64 longLength = kLong + 5000;
    QString expected = u"head\r\n"_qs + QString(longLength, u'x') + u"\nmiddle\r\ntail"_qs;
    TextBuffer buffer(expected);
    std::mt19937 random(7);
    const QStringList pieces{u"a"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"文"_qs, u"\U0001F600"_qs};
    qint64 caret = 6 + longLength / 2;
    for (int step = 0; step < 300; ++step) {
        const qint64 length = expected.size();
        qint64 location = qMin(caret, length);
        qint64 removed = 0;
        QString inserted;
        switch (random() % 5) {
        case 0:
        case 1: // typing
            inserted = u"b"_qs;
            break;
        case 2: // deleting before the caret (a break now and then: lines join)
            location = qMax<qint64>(location - 1, 0);
            removed = qMin<qint64>(1, length - location);
            break;
        case 3: // a piece that may hold a break, anywhere
            location = qint64(random() % (length + 1));
            inserted = pieces[qsizetype(random() % pieces.size())];
            break;
        default: // a cut of up to a few units
            removed = qint64(random() % 4);
            removed = qMin(removed, length - location);
            break;
        }
        buffer.replace(location, removed, inserted);
        expected.replace(location, removed, inserted);
        caret = location + inserted.size();

        const NaiveLines lines = naiveLines(expected);
        ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
        ASSERT_EQ(buffer.lineCount(), lines.starts.size()) << "step " << step;
        for (qint64 line = 1; line <= lines.starts.size(); ++line) {
            const qint64 start = lines.starts[line - 1];
            const qint64 content = lines.contentLengths[line - 1];
            ASSERT_EQ(buffer.lineStartOffset(line), start) << "step " << step << " line " << line;
            ASSERT_EQ(buffer.lineContentLength(line), content) << "step " << step << " line " << line;
            QString scratch;
            const QStringView text = buffer.view(start, content, scratch);
            ASSERT_EQ(text, QStringView(expected).mid(start, content)) << "step " << step << " line " << line;
            const qint64 editLine = buffer.lineNumber(caret);
            if (line == editLine && content > kLong) {
                EXPECT_TRUE(scratch.isEmpty()) << "step " << step << ": the edited long line was copied to be read";
            }
        }
    }
    EXPECT_EQ(buffer.storage(), expected);
}

// A text large enough to be cut into many pieces, edited as typing, deleting, cutting and pasting do,
// with copies and frozen texts of it held now and then (so that edits meet shared pieces), against a
// plain string edited the same way: every read agrees with the string, CR and LF pairs made and split
// where two pieces meet included, and every copy and frozen text keeps the text of its moment.
TEST(TextBufferTest, ATextCutIntoManyPiecesReadsLikeAPlainString)
{
    const QStringList units{u"a"_qs, u"b"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"é"_qs, u"\U0001F600"_qs, u"xyz "_qs};
    std::mt19937 random(11);
    const auto randomText = [&](qint64 count) {
        QString text;
        while (text.size() < count) {
            text += units[qsizetype(random() % units.size())];
        }
        return text;
    };
    QString expected = randomText(300'000);
    TextBuffer buffer(expected);
    std::vector<std::pair<TextBuffer, QString>> copies;
    std::vector<std::pair<FrozenText, QString>> frozen;
    qint64 caret = expected.size() / 2;
    for (int step = 0; step < 1500; ++step) {
        const qint64 length = expected.size();
        qint64 location = qMin(caret, length);
        qint64 removed = 0;
        QString inserted;
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: // typing at the caret
            inserted = units[qsizetype(random() % units.size())];
            break;
        case 3: // deleting before the caret
            location = qMax<qint64>(location - 1, 0);
            removed = qMin<qint64>(1, length - location);
            break;
        case 4: // typing somewhere else
            location = qint64(random() % (length + 1));
            inserted = randomText(1 + qint64(random() % 3));
            break;
        case 5: // a cut across pieces
            location = qint64(random() % (length + 1));
            removed = qint64(random() % (qMin<qint64>(length - location, 150'000) + 1));
            break;
        case 6: // a paste, now and then a large one
            location = qint64(random() % (length + 1));
            inserted = randomText(random() % 5 == 0 ? 70'000 : qint64(random() % 300));
            break;
        default: // a lone CR or LF where pieces may meet
            location = qint64(random() % (length + 1));
            inserted = random() % 2 == 0 ? u"\r"_qs : u"\n"_qs;
            break;
        }
        if (step % 50 == 7) {
            copies.emplace_back(buffer, expected);
        }
        if (step % 40 == 3) {
            frozen.emplace_back(buffer.frozenText(), expected);
        }
        buffer.replace(location, removed, inserted);
        expected.replace(location, removed, inserted);
        caret = location + inserted.size();
        if (expected.size() < 100'000) {
            // Kept large: the rest of the text pasted back at its end.
            const QString more = randomText(200'000);
            buffer.replace(expected.size(), 0, more);
            expected += more;
        }

        ASSERT_EQ(buffer.utf16Length(), expected.size()) << "step " << step;
        QString scratch;
        for (int probe = 0; probe < 4; ++probe) {
            const qint64 from = probe == 0 ? qMax<qint64>(caret - 5, 0) : qint64(random() % (expected.size() + 1));
            const qint64 count = qint64(random() % 40);
            ASSERT_EQ(buffer.mid(from, count), expected.mid(from, count)) << "step " << step;
            ASSERT_EQ(buffer.view(from, count, scratch).toString(), expected.mid(from, count)) << "step " << step;
            if (from < expected.size()) {
                ASSERT_EQ(buffer.at(from), expected[from]) << "step " << step << " at " << from;
            }
        }
        if (step % 25 == 0) {
            const NaiveLines lines = naiveLines(expected);
            ASSERT_EQ(buffer.lineStartOffsets(), lines.starts) << "step " << step;
            ASSERT_EQ(buffer.lineContentLengths(), lines.contentLengths) << "step " << step;
            QString runs;
            for (const QStringView run : buffer.runs()) {
                runs += run;
            }
            ASSERT_EQ(runs, expected) << "step " << step;
        }
        if (step % 300 == 299) {
            // The whole text as one string joins the pieces; the edits after cut it again.
            ASSERT_EQ(buffer.storage(), expected) << "step " << step;
        }
    }
    for (const auto& [copy, text] : copies) {
        ASSERT_EQ(copy.mid(0, copy.utf16Length()), text);
        ASSERT_EQ(copy.lineStartOffsets(), naiveLines(text).starts);
    }
    for (const auto& [held, text] : frozen) {
        ASSERT_EQ(held.toString(), text);
    }
}
