#pragma once

#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// What an editing operation produces: the whole new text and the selection to show afterwards.
struct TextEditResult {
    QString text;
    EditorSelection selection;

    TextEditResult() = default;
    TextEditResult(QString text, EditorSelection selection)
        : text(std::move(text))
        , selection(selection)
    {
    }

    bool operator==(const TextEditResult& other) const
    {
        return selection == other.selection && editor::textEqual(text, other.text);
    }
};

} // namespace kestrova
