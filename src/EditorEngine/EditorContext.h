#pragma once

#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// What a key contributor sees of the editor when a key arrives: the whole text, the selection and
// the modal editing mode. Stored as given; equal when all three are equal (the texts as Unicode
// text).
struct EditorContext {
    QString text;
    EditorSelection selection;
    EditorMode mode = EditorMode::insert;

    EditorContext() = default;
    EditorContext(QString text, EditorSelection selection, EditorMode mode)
        : text(std::move(text))
        , selection(selection)
        , mode(mode)
    {
    }

    bool operator==(const EditorContext& other) const
    {
        return selection == other.selection && mode == other.mode && editor::textEqual(text, other.text);
    }
};

} // namespace kestrova
