/*
 * Translates each key press into a list of editor commands chosen by the mode in the context; the
 * text and the selection are read here but changed only through those commands. Escape is dealt
 * with first, then the key goes to the normal or visual handler together with a document built
 * from the context's text. Two members carry state from key to key: the pending key, which the
 * normal handler consumes, and the visual anchor, which outlives single motions. Visual motions
 * work out a target offset for the selection's free end and leave it to extendTo to rebuild the
 * selection around the anchor.
 */
#include "EditorEngine/VimContributor.h"

#include "EditorEngine/TextCursorMotions.h"
#include "EditorEngine/TextDocument.h"

namespace kestrova {

namespace {

EditorContributorResult commands(QList<EditorCommand> commands)
{
    return EditorContributorResult::transaction(std::move(commands));
}

EditorCommand caretAt(qint64 offset)
{
    // A caret is a selection of length 0.
    return EditorCommand::moveSelection(EditorSelection(offset, 0));
}

// The line holding `offset`: an offset inside a line break belongs to the line the break ends.
LineInfo lineHolding(const TextDocument& document, qint64 offset)
{
    return document.lineInfo(document.position(offset).line);
}

qint64 contentStart(const LineInfo& line)
{
    return line.contentRange.location;
}

qint64 contentEnd(const LineInfo& line)
{
    return line.contentRange.location + line.contentRange.length;
}

} // namespace

EditorContributorResult VimContributor::handle(const EditorKeyEvent& key, const EditorContext& context)
{
    if (key.key == u"escape") {
        m_pendingKey.reset();
        m_visualAnchor.reset();
        // The caret goes to the selection's low end, whichever end was moving: a selection at 5
        // with length 3 collapses to 5, not to 7.
        if (context.mode == EditorMode::visual) {
            return commands({caretAt(qMax<qint64>(context.selection.location, 0)),
                             EditorCommand::setMode(EditorMode::normal)});
        }
        return commands({EditorCommand::setMode(EditorMode::normal)});
    }
    switch (context.mode) {
    case EditorMode::insert:
        return EditorContributorResult::ignored();
    case EditorMode::normal:
        return handleNormal(key.key, context, TextDocument(context.text));
    case EditorMode::visual:
        return handleVisual(key.key, context, TextDocument(context.text));
    }
    return EditorContributorResult::ignored();
}

EditorContributorResult VimContributor::handleNormal(const QString& key, const EditorContext& context,
                                                     const TextDocument& document)
{
    if (m_pendingKey) {
        // The exchange empties the pending key before the comparison, so the second key uses it up
        // whatever it is. After "d", a "w" is swallowed without moving the caret, and a "y" does
        // not start a yank of its own.
        const QString pending = *std::exchange(m_pendingKey, std::nullopt);
        if (key == pending && pending == u"d") {
            return commands({EditorCommand::deleteLine()});
        }
        if (key == pending && pending == u"y") {
            return commands({EditorCommand::yankLine()});
        }
        return EditorContributorResult::handled();
    }

    const EditorSelection selection = context.selection;
    const qint64 location = selection.location;
    const qint64 length = context.text.size();
    // Called only by the keys that need the line, so the others skip the lookup.
    const auto caretLine = [&] { return lineHolding(document, location); };
    const auto insertAt = [&](qint64 offset) {
        return commands({caretAt(offset), EditorCommand::setMode(EditorMode::insert)});
    };
    // Shared by "a" and "l". In a text of length 5, location 4 gives 5 and location 5 stays at 5,
    // so the caret can stand after the last unit but not beyond it.
    const qint64 next = qMax<qint64>(qMin(location + 1, length), 0);

    if (key == u"i") {
        m_visualAnchor.reset();
        return commands({EditorCommand::setMode(EditorMode::insert)});
    }
    if (key == u"a") {
        m_visualAnchor.reset();
        return insertAt(next);
    }
    if (key == u"I") {
        m_visualAnchor.reset();
        return insertAt(contentStart(caretLine()));
    }
    if (key == u"A") {
        m_visualAnchor.reset();
        return insertAt(contentEnd(caretLine()));
    }
    if (key == u"v") {
        m_visualAnchor = location;
        // The character under the caret is selected at once, which gives length 1; an empty text
        // has none, so the length is 0 there.
        return commands({EditorCommand::moveSelection(EditorSelection(location, length > 0 ? 1 : 0)),
                         EditorCommand::setMode(EditorMode::visual)});
    }
    if (key == u"V") {
        const LineInfo line = caretLine();
        // The anchor is the line's start, so the next motion sees a forward selection: a line
        // range at 10 with length 6 leaves the free end at 15.
        m_visualAnchor = qMax<qint64>(line.range.location, 0);
        return commands({EditorCommand::moveSelection(EditorSelection(line.range.location, line.range.length)),
                         EditorCommand::setMode(EditorMode::visual)});
    }
    if (key == u"d" || key == u"y") {
        // Only remembers the key. Returning handled() keeps it from passing through as unhandled
        // while the second key is awaited.
        m_pendingKey = key;
        return EditorContributorResult::handled();
    }
    if (key == u"p") {
        return commands({EditorCommand::pasteAfter()});
    }
    if (key == u"o") {
        return commands({EditorCommand::openLineBelow(), EditorCommand::setMode(EditorMode::insert)});
    }
    if (key == u"O") {
        return commands({EditorCommand::openLineAbove(), EditorCommand::setMode(EditorMode::insert)});
    }
    if (key == u"h") {
        return commands({caretAt(qMax<qint64>(location - 1, 0))});
    }
    if (key == u"l") {
        return commands({caretAt(next)});
    }
    if (key == u"0") {
        return commands({caretAt(contentStart(caretLine()))});
    }
    if (key == u"$") {
        return commands({caretAt(contentEnd(caretLine()))});
    }
    if (key == u"j" || key == u"k") {
        const qint64 delta = key == u"j" ? 1 : -1;
        return commands({EditorCommand::moveSelection(TextCursorMotions::moveVertically(document, selection, delta))});
    }
    if (key == u"w") {
        return commands({EditorCommand::moveSelection(TextCursorMotions::nextWordStart(document, selection))});
    }
    if (key == u"b") {
        return commands({EditorCommand::moveSelection(TextCursorMotions::previousWordStart(document, selection))});
    }
    if (key == u"e") {
        return commands({EditorCommand::moveSelection(TextCursorMotions::wordEnd(document, selection))});
    }
    return EditorContributorResult::handled();
}

EditorContributorResult VimContributor::handleVisual(const QString& key, const EditorContext& context,
                                                     const TextDocument& document)
{
    const qint64 location = context.selection.location;
    const qint64 length = context.text.size();

    if (key == u"d") {
        m_visualAnchor.reset();
        return commands({EditorCommand::deleteSelection(), EditorCommand::setMode(EditorMode::normal)});
    }
    if (key == u"y") {
        m_visualAnchor.reset();
        // The yank stands before the caret move, because the move replaces the selection that is
        // to be yanked.
        return commands({EditorCommand::yankSelection(), caretAt(qMax<qint64>(location, 0)),
                         EditorCommand::setMode(EditorMode::normal)});
    }

    // The free end of the selection: its last unit while the selection runs forward from the anchor,
    // else its first.
    const qint64 anchor = m_visualAnchor.value_or(location);
    // The end is exclusive, hence the -1. With the anchor at 5, a selection at 5 with length 3 has
    // its free end at 7, while one at 2 with length 4 lies behind the anchor and has it at 2.
    // Without an anchor the location stands in for it, so the selection counts as forward.
    const qint64 cursor =
        context.selection.length > 0 && location >= anchor ? location + context.selection.length - 1 : location;
    // The motions start from an empty selection at the free end, not from the whole visual
    // selection.
    const EditorSelection caret(qMax<qint64>(cursor, 0), 0);

    if (key == u"h") {
        return extendTo(qMax<qint64>(cursor - 1, 0), context, length);
    }
    if (key == u"l") {
        // Stops on the last unit, not after it as in normal mode, since the selection covers the
        // unit it points at. An empty text gives 0.
        return extendTo(qMin(cursor + 1, qMax<qint64>(length - 1, 0)), context, length);
    }
    if (key == u"j" || key == u"k") {
        const qint64 delta = key == u"j" ? 1 : -1;
        return extendTo(TextCursorMotions::moveVertically(document, caret, delta).location, context, length);
    }
    if (key == u"0") {
        return extendTo(contentStart(lineHolding(document, cursor)), context, length);
    }
    if (key == u"$") {
        const LineInfo line = lineHolding(document, cursor);
        // The target is the last content unit, one before the content's end. On a line without
        // content that would fall in front of the line, so the maximum holds it at the content's
        // start.
        return extendTo(qMax(contentStart(line), contentEnd(line) - 1), context, length);
    }
    if (key == u"w") {
        return extendTo(TextCursorMotions::nextWordStart(document, caret).location, context, length);
    }
    if (key == u"b") {
        return extendTo(TextCursorMotions::previousWordStart(document, caret).location, context, length);
    }
    if (key == u"e") {
        return extendTo(TextCursorMotions::wordEnd(document, caret).location, context, length);
    }
    return EditorContributorResult::handled();
}

EditorContributorResult VimContributor::extendTo(qint64 target, const EditorContext& context, qint64 textLength)
{
    const qint64 anchor = m_visualAnchor.value_or(context.selection.location);
    // Stored even when it came from the fallback, so that later motions extend from the same point
    // although the selection's location may have moved.
    m_visualAnchor = anchor;
    const qint64 clampedTarget = qBound<qint64>(0, target, textLength);
    // The selection is rebuilt from the two ends each time, which lets the free end cross the
    // anchor. With the anchor at 5, a target of 7 gives location 5 and length 3, and a target of 2
    // gives location 2 and length 4; the anchor's own unit stays covered both ways.
    const qint64 low = qMin(clampedTarget, anchor);
    const qint64 high = qMax(clampedTarget, anchor);
    // Both ends are covered; a target at the very end of the text reaches one unit past it, which
    // the reducer's clamping takes back.
    return commands({EditorCommand::moveSelection(EditorSelection(qMax<qint64>(low, 0), high - low + 1))});
}

} // namespace kestrova
