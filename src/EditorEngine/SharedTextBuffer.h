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

    const QString& storage() const { return m_buffer->storage(); }
    qint64 utf16Length() const { return m_buffer->utf16Length(); }
    quint64 revision() const { return m_buffer->revision(); }
    const QList<qint64>& lineStartOffsets() const { return m_buffer->lineStartOffsets(); }
    const QList<qint64>& lineContentLengths() const { return m_buffer->lineContentLengths(); }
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
