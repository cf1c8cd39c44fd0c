/*
 * Dispatches each colouring request to one provider in list order, and assembles the standard
 * tokenizer from a single regex provider.
 */
#include "EditorEngine/SyntaxTokenPipeline.h"

#include "EditorEngine/RegexFallbackSyntaxProvider.h"

namespace kestrova {

QList<EditorSyntaxToken> SyntaxTokenPipeline::tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const
{
    for (const std::shared_ptr<const SyntaxTokenProvider>& provider : m_providers) {
        // Null entries are skipped, so a list may hold them.
        if (provider && provider->supports(request.languageID)) {
            return provider->tokens(buffer, request);
        }
    }
    return {};
}

EditorSyntaxTokenizer EditorSyntaxTokenizer::standard()
{
    // The final true promises line independence; a provider added here that looks at neighbouring
    // lines would make tokens kept by line text stale.
    return EditorSyntaxTokenizer(SyntaxTokenPipeline({std::make_shared<const RegexFallbackSyntaxProvider>(
        RegexSyntaxRegistry::standard(), RegexFallbackSyntaxProvider::defaultMaxHighlightedLineUTF16Length)}),
        true);
}

} // namespace kestrova
