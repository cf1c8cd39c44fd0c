#pragma once

#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// What a transaction acts on: the whole text, the selection in it and the modal editing mode. Stored
// as given. Equal when the texts are equal as Unicode text and the selections and modes are equal.
struct EditorState {
    QString text;
    EditorSelection selection;
    EditorMode mode = EditorMode::insert;

    EditorState() = default;
    EditorState(QString text, EditorSelection selection, EditorMode mode)
        : text(std::move(text))
        , selection(selection)
        , mode(mode)
    {
    }

    bool operator==(const EditorState& other) const
    {
        return selection == other.selection && mode == other.mode && editor::textEqual(text, other.text);
    }
};

} // namespace kestrova
