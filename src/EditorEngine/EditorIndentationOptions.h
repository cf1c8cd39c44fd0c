#pragma once

#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// How the smart edits indent: `indentUnit` is the text of one indentation step (four spaces, a tab).
// Equal when the units are equal as Unicode text.
struct EditorIndentationOptions {
    QString indentUnit;

    EditorIndentationOptions() = default;
    explicit EditorIndentationOptions(QString indentUnit)
        : indentUnit(std::move(indentUnit))
    {
    }

    bool operator==(const EditorIndentationOptions& other) const
    {
        return editor::textEqual(indentUnit, other.indentUnit);
    }
};

} // namespace kestrova
