#pragma once

#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorReferenceRequest.h"
#include "EditorEngine/EditorProviderFailure.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace kestrova {

// Answers find-references questions for one document (the request says whether the declaration
// counts), in the provider's order. `buffer` is the document's current text. Fails with
// EditorProviderFailure when the source could not answer; an empty list means there are none.
// Each call stands on its own; a caller may cancel one and ask again.
class ReferenceProvider {
public:
    virtual ~ReferenceProvider() = default;

    virtual QCoro::Task<QList<EditorReferenceLocation>> references(EditorReferenceRequest request,
                                                                    TextBuffer buffer) = 0;
};

} // namespace kestrova
