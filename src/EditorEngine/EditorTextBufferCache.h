#pragma once

#include "EditorEngine/TextBuffer.h"

#include <QString>

#include <optional>

namespace kestrova {

// The buffer of the latest text revision, so that asking again for the same revision reuses its
// line index. Holds one revision; any other revision rebuilds and replaces it. Belongs to one owner.
class EditorTextBufferCache {
public:
    EditorTextBufferCache() = default;

    std::optional<qint64> cachedRevision() const { return m_revision; }
    const std::optional<TextBuffer>& cachedBuffer() const { return m_buffer; }

    // The held buffer when `revision` is the held one (the text is then not looked at), else a new
    // buffer of `text`, which is kept for `revision`.
    TextBuffer buffer(const QString& text, qint64 revision);
    void invalidate();

private:
    std::optional<qint64> m_revision;
    std::optional<TextBuffer> m_buffer;
};

} // namespace kestrova
