#pragma once

#include "EditorEngine/TextBuffer.h"

#include <memory>

namespace kestrova {

// A text buffer held by reference rather than by value: an object of its own, or the one a document
// session lends to the view that edits it (`EditorDocumentSession::sharedBuffer`). Reads go to the
// object; an edit changes it in place, so that with no copy of the text alive the edit costs work in
// proportion to itself. Main thread only: another thread takes a `TextBuffer` copy.
class SharedTextBuffer {
public:
    SharedTextBuffer()
        : m_buffer(std::make_shared<TextBuffer>())
    {
    }
    explicit SharedTextBuffer(TextBuffer buffer)
        : m_buffer(std::make_shared<TextBuffer>(std::move(buffer)))
    {
    }
    // A null pointer gives an empty buffer of its own.
    explicit SharedTextBuffer(std::shared_ptr<TextBuffer> buffer)
        : m_buffer(buffer ? std::move(buffer) : std::make_shared<TextBuffer>())
    {
    }

    const TextBuffer& get() const { return *m_buffer; }
    operator const TextBuffer&() const { return *m_buffer; }
    const std::shared_ptr<TextBuffer>& pointer() const { return m_buffer; }
    void replace(qint64 location, qint64 removed, QStringView inserted) { m_buffer->replace(location, removed, inserted); }

    // The whole text as one string: not for a keystroke's work (see TextBuffer::storage).
    const QString& storage() const { return m_buffer->storage(); }
    qint64 utf16Length() const { return m_buffer->utf16Length(); }
    quint64 revision() const { return m_buffer->revision(); }
    QChar at(qint64 offset) const { return m_buffer->at(offset); }
    QString mid(qint64 from, qint64 count) const { return m_buffer->mid(from, count); }
    QStringView view(qint64 from, qint64 count, QString& scratch) const { return m_buffer->view(from, count, scratch); }
    qint64 lineStartOffset(qint64 line) const { return m_buffer->lineStartOffset(line); }
    qint64 lineNumber(qint64 offset) const { return m_buffer->lineNumber(offset); }
    qint64 lineCount() const { return m_buffer->lineCount(); }
    qint64 lineContentLength(qint64 line) const { return m_buffer->lineContentLength(line); }
    qint64 offset(const EditorPosition& position) const { return m_buffer->offset(position); }
    EditorPosition position(qint64 offset) const { return m_buffer->position(offset); }
    qint64 clampedOffset(qint64 offset) const { return m_buffer->clampedOffset(offset); }
    LineInfo lineInfo(qint64 line) const { return m_buffer->lineInfo(line); }

private:
    std::shared_ptr<TextBuffer> m_buffer;
};

} // namespace kestrova
