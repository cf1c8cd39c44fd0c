#pragma once

#include "EditorEngine/CompletionInsertion.h"
#include "EditorEngine/CompletionItem.h"
#include "EditorEngine/TextBuffer.h"

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// The item the user picked, with what the list knew when it was picked: the query typed so far, the
// caret at which the list opened and the range to replace (none: the identifier around the caret).
struct CompletionAcceptance {
    CompletionItem item;
    QString query;
    EditorPosition anchor;
    std::optional<EditorRange> replacementRange;

    CompletionAcceptance() = default;
    CompletionAcceptance(CompletionItem item, QString query, EditorPosition anchor,
                         std::optional<EditorRange> replacementRange)
        : item(std::move(item))
        , query(std::move(query))
        , anchor(anchor)
        , replacementRange(replacementRange)
    {
    }

    // The item's edits applied to a copy of `buffer`, around `caret` or, when none is given, the
    // anchor; none when the edits overlap.
    std::optional<CompletionEditApplication> apply(const TextBuffer& buffer,
                                                   std::optional<EditorPosition> caret = std::nullopt) const
    {
        return CompletionInsertion::apply(item, buffer, caret.value_or(anchor), replacementRange);
    }

    bool operator==(const CompletionAcceptance& other) const
    {
        return item == other.item && editor::textEqual(query, other.query) && anchor == other.anchor
            && replacementRange == other.replacementRange;
    }
};

} // namespace kestrova
