#pragma once

#include "EditorEngine/SyntaxTokenProvider.h"

#include <QList>

#include <memory>
#include <utility>

namespace kestrova {

// Providers asked in order: the first that supports the request's language gives the answer, even an
// empty one; none gives no tokens.
class SyntaxTokenPipeline {
public:
    SyntaxTokenPipeline() = default;
    explicit SyntaxTokenPipeline(QList<std::shared_ptr<const SyntaxTokenProvider>> providers)
        : m_providers(std::move(providers))
    {
    }

    const QList<std::shared_ptr<const SyntaxTokenProvider>>& providers() const { return m_providers; }

    QList<EditorSyntaxToken> tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const;

private:
    QList<std::shared_ptr<const SyntaxTokenProvider>> m_providers;
};

// What the editor's text view colours with: a pipeline, fixed when it is made.
class EditorSyntaxTokenizer {
public:
    // `linesAreIndependent`: every provider gives each line's tokens from that line's text alone, each
    // token within its line, so that a line's tokens can be kept by its text across edits.
    explicit EditorSyntaxTokenizer(SyntaxTokenPipeline pipeline, bool linesAreIndependent = false)
        : m_pipeline(std::move(pipeline))
        , m_linesAreIndependent(linesAreIndependent)
    {
    }

    // The text view's tokenizer: one regex provider over the standard grammars, colouring lines of
    // up to 2000 UTF-16 units.
    static EditorSyntaxTokenizer standard();

    const SyntaxTokenPipeline& pipeline() const { return m_pipeline; }
    bool linesAreIndependent() const { return m_linesAreIndependent; }

    QList<EditorSyntaxToken> tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const
    {
        return m_pipeline.tokens(buffer, request);
    }

private:
    SyntaxTokenPipeline m_pipeline;
    bool m_linesAreIndependent = false;
};

} // namespace kestrova
