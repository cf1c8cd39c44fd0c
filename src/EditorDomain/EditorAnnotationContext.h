#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"

#include <QString>

#include <utility>

namespace kestrova {

// What a contributor annotates: the document and its current text, to which the annotations' line
// numbers refer. No equality, not serialised.
struct EditorAnnotationContext {
    EditorDocumentDescriptor document;
    QString text;

    EditorAnnotationContext(EditorDocumentDescriptor document, QString text)
        : document(std::move(document))
        , text(std::move(text))
    {
    }
};

} // namespace kestrova
