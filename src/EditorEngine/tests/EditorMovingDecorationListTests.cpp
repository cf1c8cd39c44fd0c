#include "TextTestSupport.h"

#include "EditorEngine/EditorMovingDecorationList.h"
#include "EditorEngine/TextBuffer.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

namespace {

EditorDecoration diagnostic(EditorRange range, EditorDecorationRangeBehavior behavior)
{
    EditorDecoration result;
    result.id = QUuid::createUuid();
    result.range = range;
    result.layer = EditorDecorationLayer::diagnostic;
    result.behavior = behavior;
    return result;
}

QList<EditorDecoration> decorationsOf(const QList<EditorPlacedDecoration>& placed)
{
    QList<EditorDecoration> decorations;
    for (const EditorPlacedDecoration& each : placed) {
        decorations.append(each.decoration);
    }
    return decorations;
}

// The ranges, readable in a failure's message.
std::string rangesText(const QList<EditorDecoration>& decorations)
{
    std::string text;
    for (const EditorDecoration& each : decorations) {
        text += QStringLiteral("(%1,%2)-(%3,%4) ")
                    .arg(each.range.start.line)
                    .arg(each.range.start.column)
                    .arg(each.range.end.line)
                    .arg(each.range.end.column)
                    .toStdString();
    }
    return text;
}

QList<EditorDecoration> onLines(const QList<EditorDecoration>& decorations, qint64 first, qint64 last)
{
    QList<EditorDecoration> shown;
    for (const EditorDecoration& each : decorations) {
        if (each.range.start.line <= last && each.range.end.line >= first) {
            shown.append(each);
        }
    }
    return shown;
}

// How the decorations of a round are given.
enum class Given {
    inOrder,       // in decoration order, on offsets of the text
    pastLineEnds,  // in decoration order, some columns past their line's end and lines past the last
    unordered,     // in no order: moved the plain way until an edit sorts them
    someOpen,      // one `open` among them: always moved the plain way
};

} // namespace

// The list gives what moving the whole list the plain way after every edit gives (ranges, offsets
// found again from them, order, which are dropped), through runs of typing and deleting at one place,
// jumps back and forth, and edits at line breaks of every kind (between CR and LF, joining a CR to an
// LF, at the very end of a text ending in a break), for decorations given in every way.
TEST(MovingDecorationListTest, FollowsEditsAsThePlainMoveDoes)
{
    std::mt19937 random(5113);
    const Given givens[] = {Given::inOrder, Given::pastLineEnds, Given::unordered, Given::someOpen};
    for (int round = 0; round < 600; ++round) {
        const Given given = givens[round % 4];
        TextBuffer buffer(randomLineText(random, 160) + (round % 3 == 0 ? QStringLiteral("a") : QString()));
        QList<EditorDecoration> decorations;
        const int count = 1 + int(random() % 30);
        for (int i = 0; i < count; ++i) {
            const qint64 length = buffer.utf16Length();
            const qint64 a = qint64(random() % quint32(length + 1));
            const qint64 span = qint64(random() % 4 == 0 ? random() % 12 : random() % 3);
            EditorRange range = buffer.range(EditorTextRange{a, qMin(span, length - a)});
            if (given == Given::pastLineEnds && random() % 3 == 0) {
                range.end.column += 1 + qint64(random() % 4);
                if (random() % 4 == 0) {
                    range.start.column += 1 + qint64(random() % 3);
                    range.end = std::max(range.start, range.end);
                }
                if (random() % 8 == 0) {
                    range = EditorRange(buffer.lineCount() + 1, 1, buffer.lineCount() + 2, 3);
                }
            }
            decorations.append(diagnostic(range, EditorDecorationRangeBehavior::closed));
        }
        if (given == Given::someOpen) {
            decorations[qsizetype(random() % quint32(decorations.size()))].behavior = EditorDecorationRangeBehavior::open;
        }
        if (given != Given::unordered) {
            editor::sortIntoDecorationOrder(decorations);
        }
        QList<EditorPlacedDecoration> plain = EditorDecorationEngine::placing(decorations, buffer);
        EditorMovingDecorationList list;
        list.reset(decorations, buffer);
        qint64 caret = qint64(random() % quint32(buffer.utf16Length() + 1));
        for (int step = 0; step < 60; ++step) {
            const qint64 length = buffer.utf16Length();
            const unsigned kind = random() % 8;
            if (kind == 0) {
                caret = qint64(random() % quint32(length + 1));
            }
            caret = qMin(caret, length);
            qint64 location = caret;
            qint64 removed = 0;
            QString inserted;
            if (kind <= 4) {
                // Typing: a letter mostly, a break now and then.
                inserted = random() % 4 == 0 ? randomLineText(random, 2) : QStringLiteral("a");
            } else if (kind == 5 && caret > 0) {
                location = caret - 1;
                removed = 1;
            } else {
                location = qint64(random() % quint32(length + 1));
                removed = qint64(random() % quint32(qMin<qint64>(length - location, 5) + 1));
                inserted = randomLineText(random, 3);
            }
            const auto [after, change] =
                buffer.applying(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
            EditorDecorationEngine::moving(plain, location, change.replacedText.size(), change.insertedText.size(),
                                           after);
            list.edit(location, change.replacedText, change.insertedText.size(), after);
            buffer = after;
            caret = location + change.insertedText.size();
            const QList<EditorDecoration> expected = decorationsOf(plain);
            ASSERT_EQ(list.decorations(buffer), expected)
                << round << ' ' << step << "\n got  " << rangesText(list.decorations(buffer)) << "\n want "
                << rangesText(expected) << "\n edit at " << location << " -" << removed << " +" << inserted.size();
            const qint64 first = 1 + qint64(random() % quint32(buffer.lineCount() + 1));
            const qint64 last = first + qint64(random() % 4);
            ASSERT_EQ(list.decorationsOnLines(first, last, buffer), onLines(expected, first, last))
                << round << ' ' << step << " lines " << first << '-' << last << "\n all " << rangesText(expected);
        }
    }
}

// The offsets the next edit moves from are those of the plain move, not the ones the pending shift
// would give: a decoration moved behind a CR that an insertion then joins to an LF keeps the column the
// plain move gave it, and one past its line's end stays there until an edit before it moves it.
TEST(MovingDecorationListTest, KeepsThePlainMovesOffsetsAtLineBreaks)
{
    struct Case {
        const char* name;
        QString text;
        EditorRange range;
        // Edits in turn: location, units removed, text inserted.
        QList<std::tuple<qint64, qint64, QString>> edits;
    };
    const QList<Case> cases{
        {"typed before, then an LF after a CR before it", QStringLiteral("ab\rcd\nef"), EditorRange(2, 1, 2, 3),
         {{0, 0, QStringLiteral("x")}, {4, 0, QStringLiteral("\n")}, {0, 0, QStringLiteral("y")}}},
        {"past the line's end, typed at that end", QStringLiteral("abc\ndef\nghi"), EditorRange(1, 2, 1, 9),
         {{3, 0, QStringLiteral("xy")}, {0, 0, QStringLiteral("z")}, {0, 1, QString()}}},
        {"on the line after, its break removed and put back", QStringLiteral("ab\r\ncd\r\nef"), EditorRange(2, 1, 2, 2),
         {{2, 2, QString()}, {2, 0, QStringLiteral("\r")}, {3, 0, QStringLiteral("\n")}, {0, 0, QStringLiteral("q")}}},
        {"at the end of a text ending in a break", QStringLiteral("ab\r"), EditorRange(1, 4, 1, 4),
         {{3, 0, QStringLiteral("\n")}, {0, 0, QStringLiteral("x")}, {5, 0, QStringLiteral("z")}}},
    };
    for (const Case& item : cases) {
        TextBuffer buffer(item.text);
        const QList<EditorDecoration> given{
            diagnostic(EditorRange(1, 1, 1, 1), EditorDecorationRangeBehavior::closed),
            diagnostic(item.range, EditorDecorationRangeBehavior::closed)};
        QList<EditorPlacedDecoration> plain = EditorDecorationEngine::placing(given, buffer);
        EditorMovingDecorationList list;
        list.reset(given, buffer);
        for (const auto& [location, removed, inserted] : item.edits) {
            const auto [after, change] =
                buffer.applying(TextEdit(buffer.range(EditorTextRange{location, removed}), inserted));
            EditorDecorationEngine::moving(plain, location, change.replacedText.size(), change.insertedText.size(),
                                           after);
            list.edit(location, change.replacedText, change.insertedText.size(), after);
            buffer = after;
            ASSERT_EQ(list.decorations(buffer), decorationsOf(plain)) << item.name << " at " << location;
        }
    }
}
