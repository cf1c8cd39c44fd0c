#pragma once

#include "EditorDomain/EditorAnnotation.h"
#include "EditorDomain/EditorAnnotationContext.h"

#include <QFuture>
#include <QList>

namespace kestrova {

// A source of annotations (diagnostics, git changes, blame, breakpoints, ...). `annotations` computes
// the annotations of the context's document for its current text. It may do the work on any thread
// and never fails: a contributor with nothing to say, or one that meets an error, answers with an
// empty list rather than an exceptional future.
class EditorAnnotationContributor {
public:
    virtual ~EditorAnnotationContributor() = default;

    virtual QFuture<QList<EditorAnnotation>> annotations(EditorAnnotationContext context) = 0;
};

} // namespace kestrova
