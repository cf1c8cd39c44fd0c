/*
 * Lets tests write a layout tree as short text and compare trees as text. The two describe
 * overloads turn a node or an optional node into a string, tree reads that form back, and
 * SequencePaneIDGenerator hands out predictable pane IDs.
 */
#pragma once

#include "TerminalDomain/TerminalLayoutNode.h"
#include "TerminalDomain/TerminalPaneIDGenerating.h"
#include "TestSupport/QtPrinters.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrova::testing {

// Compact text of a tree: "A", "V(A,H(B,C))", or "-" for no tree.
inline QString describe(const TerminalLayoutNode& node)
{
    if (const auto* id = node.asPane()) {
        return id->rawValue;
    }
    // A node that is no pane is taken to be a split, so the pointer is used unchecked.
    const auto* split = node.asSplit();
    const QString axis = split->axis == TerminalSplitAxis::vertical ? QStringLiteral("V") : QStringLiteral("H");
    return QStringLiteral("%1(%2,%3)").arg(axis, describe(split->leading), describe(split->trailing));
}

inline QString describe(const std::optional<TerminalLayoutNode>& node)
{
    return node ? describe(*node) : QStringLiteral("-");
}

// The inverse of describe, for building fixtures.
inline TerminalLayoutNode tree(QStringView text)
{
    qsizetype position = 0;
    const auto parse = [&](const auto& self) -> TerminalLayoutNode {
        // The parenthesis is part of the test, so a pane named "V" or "H" still reads as a pane.
        if (text.sliced(position).startsWith(u"V(") || text.sliced(position).startsWith(u"H(")) {
            const auto axis = text.at(position) == u'V' ? TerminalSplitAxis::vertical : TerminalSplitAxis::horizontal;
            position += 2;
            // Both halves advance the shared position, so leading must be parsed in its own
            // statement first; inside one call's arguments the order would be unspecified.
            TerminalLayoutNode leading = self(self);
            ++position; // ','
            TerminalLayoutNode trailing = self(self);
            ++position; // ')'
            return TerminalLayoutNode::split(axis, std::move(leading), std::move(trailing));
        }
        const qsizetype start = position;
        while (position < text.size() && text.at(position) != u',' && text.at(position) != u')') {
            ++position;
        }
        return TerminalLayoutNode::pane(TerminalPaneID{text.sliced(start, position - start).toString()});
    };
    return parse(parse);
}

// Answers "A", "B", "C", ... in turn and counts the calls.
class SequencePaneIDGenerator final : public TerminalPaneIDGenerating {
public:
    TerminalPaneID makePaneID() override { return TerminalPaneID{QString(QChar(u'A' + m_calls++))}; }
    int calls() const { return m_calls; }

private:
    int m_calls = 0;
};

} // namespace kestrova::testing
