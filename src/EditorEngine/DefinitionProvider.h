#pragma once

#include "EditorDomain/EditorDefinitionLocation.h"
#include "EditorDomain/EditorDefinitionRequest.h"
#include "EditorEngine/EditorProviderFailure.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace kestrova {

// Answers go-to-definition questions for one document, in the provider's order. `buffer` is the
// document's current text. Fails with EditorProviderFailure when the source could not answer;
// an empty list means there is no definition. Each call stands
// on its own; a caller may cancel one and ask again.
class DefinitionProvider {
public:
    virtual ~DefinitionProvider() = default;

    virtual QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest request,
                                                                      TextBuffer buffer) = 0;
};

} // namespace kestrova
