#pragma once

#include "EditorDomain/EditorSyntaxToken.h"
#include "EditorEngine/SyntaxTokenRequest.h"

#include <QList>
#include <QString>

namespace kestrova {

class TextBuffer;

// Something that colours text: it says which languages it knows and gives the tokens of the
// requested lines, ordered by line. Synchronous; implementations hold no mutable state and may be
// called from any thread.
class SyntaxTokenProvider {
public:
    virtual ~SyntaxTokenProvider() = default;

    virtual bool supports(const QString& languageID) const = 0;
    virtual QList<EditorSyntaxToken> tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const = 0;
};

} // namespace kestrova
