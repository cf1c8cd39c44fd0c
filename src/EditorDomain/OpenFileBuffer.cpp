/*
 * Keeps a file's current text beside its last saved text and works out the dirty state by
 * comparing them, so there is no separate flag to keep in step.
 */
#include "EditorDomain/OpenFileBuffer.h"

#include "EditorDomain/EditorText.h"

namespace kestrova {

// Current and saved text start out the same, so a new buffer is not dirty.
OpenFileBuffer::OpenFileBuffer(const QUrl& url, EditorLanguageIdentifier language, const QString& text,
                               qint64 version, EditorSelection selection)
    : m_id(url)
    , m_url(url)
    , m_language(language)
    , m_text(text)
    , m_savedText(text)
    , m_version(version)
    , m_selection(selection)
{
}

bool OpenFileBuffer::isDirty() const
{
    return !editor::textEqual(m_text, m_savedText);
}

void OpenFileBuffer::updateText(const QString& text, std::optional<EditorSelection> selection)
{
    if (editor::textEqual(text, m_text)) {
        return;
    }
    m_text = text;
    if (selection) {
        m_selection = *selection;
    }
    ++m_version;
}

bool OpenFileBuffer::operator==(const OpenFileBuffer& other) const
{
    // Version and selection count too, so buffers with equal texts can still be unequal.
    return m_id == other.m_id && m_url == other.m_url && m_language == other.m_language
        && editor::textEqual(m_text, other.m_text) && editor::textEqual(m_savedText, other.m_savedText)
        && m_version == other.m_version && m_selection == other.m_selection;
}

} // namespace kestrova
