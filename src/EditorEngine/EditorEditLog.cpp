/*
 * Keeps a bounded run of consecutive changes, so that a caller holding an older version can get
 * the edits leading from it to the current one. `record` keeps the versions gapless, which lets
 * `since` find its start by counting back from the end.
 */
#include "EditorEngine/EditorEditLog.h"

namespace kestrova {

namespace {

bool holdsLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

void EditorEditLog::record(const EditorDocumentSessionChange& change, qint64 location)
{
    if (!m_edits.isEmpty() && m_edits.constLast().afterVersion != change.beforeVersion) {
        // A version went by unseen: nothing older can be followed across it.
        m_edits.clear();
    }
    const TextChange& text = change.textChange;
    m_edits.append(Edit{change.afterVersion, location, text.replacedText.size(), text.insertedText.size(),
                        holdsLineBreak(text.replacedText) || holdsLineBreak(text.insertedText)});
    if (m_edits.size() > kCapacity) {
        m_edits.removeFirst();
    }
}

std::optional<QList<EditorEditLog::Edit>> EditorEditLog::since(qint64 version, qint64 current) const
{
    // Comes first, so that equal versions get an empty list even from an empty log.
    if (version == current) {
        return QList<Edit>{};
    }
    if (version > current || m_edits.isEmpty() || m_edits.constLast().afterVersion != current) {
        return std::nullopt;
    }
    const qint64 count = current - version;
    // From version 7 to 10 the count is 3, and the third entry from the end must have made version
    // 8.
    if (count > m_edits.size() || m_edits[m_edits.size() - count].afterVersion != version + 1) {
        return std::nullopt;
    }
    return m_edits.mid(m_edits.size() - count);
}

} // namespace kestrova
