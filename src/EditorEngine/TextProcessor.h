#pragma once

#include "EditorDomain/TextEdit.h"
#include "EditorEngine/CompletionItem.h"
#include "EditorEngine/CompletionProvider.h"
#include "EditorEngine/CompletionRequest.h"
#include "EditorEngine/FileEditorState.h"
#include "EditorEngine/TextBuffer.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>

namespace kestrova {

// The object through which an editor reaches a document's buffer, its file editor state and its
// completion provider. Used from one thread.
class TextProcessor {
public:
    virtual ~TextProcessor() = default;

    virtual const TextBuffer& buffer() const = 0;
    virtual FileEditorState state() const = 0;
    virtual std::shared_ptr<CompletionProvider> completionProvider() const = 0;
    virtual void setCompletionProvider(std::shared_ptr<CompletionProvider> provider) = 0;
    // The provider slot itself, for changing it in place.
    virtual std::shared_ptr<CompletionProvider>& modifyCompletionProvider() = 0;
    // The attached provider's answer for the request over the buffer as it is when the call starts;
    // an empty list without a provider. Never fails.
    virtual QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request) = 0;
    // Applies the edit to the buffer and returns the file editor state.
    virtual FileEditorState apply(const TextEdit& edit) = 0;

protected:
    TextProcessor() = default;
    TextProcessor(const TextProcessor&) = default;
    TextProcessor& operator=(const TextProcessor&) = default;
};

// A buffer with an optional completion provider. Its file editor state stays empty: edits go to the
// buffer only.
class DefaultTextProcessor : public TextProcessor {
public:
    explicit DefaultTextProcessor(QString text = QString());
    explicit DefaultTextProcessor(TextBuffer buffer);

    const TextBuffer& buffer() const override { return *m_buffer; }
    void setBuffer(TextBuffer buffer) { m_buffer = std::make_shared<const TextBuffer>(std::move(buffer)); }
    // Reads the buffer object as it changes (a document session's), keeping no copy of its text.
    void setSharedBuffer(std::shared_ptr<const TextBuffer> buffer)
    {
        m_buffer = buffer ? std::move(buffer) : std::make_shared<const TextBuffer>();
    }
    FileEditorState state() const override { return m_state; }
    std::shared_ptr<CompletionProvider> completionProvider() const override { return m_completionProvider; }
    void setCompletionProvider(std::shared_ptr<CompletionProvider> provider) override
    {
        m_completionProvider = std::move(provider);
    }
    std::shared_ptr<CompletionProvider>& modifyCompletionProvider() override { return m_completionProvider; }
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request) override;
    FileEditorState apply(const TextEdit& edit) override;

private:
    std::shared_ptr<const TextBuffer> m_buffer;
    FileEditorState m_state;
    std::shared_ptr<CompletionProvider> m_completionProvider;
};

} // namespace kestrova
