#pragma once

#include "EditorEngine/EditorDocumentChangeSource.h"

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/TextChange.h"
#include "EditorDomain/TextEdit.h"

#include <utility>

namespace kestrova {

// The record of one change of a session's text: the document, the versions before and after, the
// edit as applied (positions in the text before it), what the buffer reported for it, the selections
// before and after, and where it came from. Stored as given; equal when all eight fields are equal.
struct EditorDocumentSessionChange {
    EditorDocumentDescriptor document;
    qint64 beforeVersion = 0;
    qint64 afterVersion = 0;
    TextEdit edit;
    TextChange textChange;
    EditorSelection beforeSelection;
    EditorSelection afterSelection;
    EditorDocumentChangeSource source = EditorDocumentChangeSource::typing();

    EditorDocumentSessionChange() = default;
    EditorDocumentSessionChange(EditorDocumentDescriptor document, qint64 beforeVersion, qint64 afterVersion,
                                TextEdit edit, TextChange textChange, EditorSelection beforeSelection,
                                EditorSelection afterSelection, EditorDocumentChangeSource source)
        : document(std::move(document))
        , beforeVersion(beforeVersion)
        , afterVersion(afterVersion)
        , edit(std::move(edit))
        , textChange(std::move(textChange))
        , beforeSelection(beforeSelection)
        , afterSelection(afterSelection)
        , source(std::move(source))
    {
    }

    bool operator==(const EditorDocumentSessionChange&) const = default;
};

} // namespace kestrova
