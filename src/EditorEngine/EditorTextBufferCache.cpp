/*
 * Builds a buffer once per revision and returns copies of it until another revision is asked for
 * or the cache is invalidated.
 */
#include "EditorEngine/EditorTextBufferCache.h"

namespace kestrova {

TextBuffer EditorTextBufferCache::buffer(const QString& text, qint64 revision)
{
    if (m_revision == revision && m_buffer)
        return *m_buffer;
    m_buffer.reset();
    m_buffer.emplace(text);
    m_revision = revision;
    return *m_buffer;
}

void EditorTextBufferCache::invalidate()
{
    m_revision.reset();
    m_buffer.reset();
}

} // namespace kestrova
