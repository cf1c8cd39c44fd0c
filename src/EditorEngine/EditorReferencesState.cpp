/*
 * Moves the references panel between loading, results and failure, and compares two such states.
 * Each transition writes the flags, the title, the results and the failure message together, so
 * nothing of an earlier search shows beside a later one. Equality compares the previews by the
 * canonical form of their keys, because a plain hash comparison would tell apart keys that are
 * equal as Unicode text.
 */
#include "EditorEngine/EditorReferencesState.h"

#include <algorithm>

namespace kestrova {

QString EditorReferencePreview::summaryText() const
{
    if (lines.isEmpty())
        return QString();
    const auto marked = std::find_if(lines.begin(), lines.end(),
                                     [](const EditorReferencePreviewLine& line) { return line.isReferenceLine; });
    return (marked != lines.end() ? marked->text : lines.front().text).trimmed();
}

const EditorReferencesState& EditorReferencesState::initial()
{
    static const EditorReferencesState state(false, false, QStringLiteral("References"), {}, {});
    return state;
}

void EditorReferencesState::beginLoading(const QString& title)
{
    isOpen = true;
    isLoading = true;
    this->title = title;
    locations.clear();
    previews.clear();
    failureMessage.clear();
}

void EditorReferencesState::failLoading(const QString& title, QString message)
{
    // This call clears failureMessage, so the message has to be set after it.
    finishLoading(title, {}, {});
    failureMessage = std::move(message);
}

void EditorReferencesState::finishLoading(const QString& title, QList<EditorReferenceLocation> locations,
                                          QHash<QString, EditorReferencePreview> previews)
{
    isOpen = true;
    isLoading = false;
    this->title = title;
    this->locations = std::move(locations);
    this->previews = std::move(previews);
    failureMessage.clear();
}

namespace {

QHash<QString, const EditorReferencePreview*> byCanonicalKey(const QHash<QString, EditorReferencePreview>& previews)
{
    // The values point into `previews`, so the result is usable only while that hash lives
    // unchanged. Keys with the same canonical form share one entry, the one visited later winning.
    QHash<QString, const EditorReferencePreview*> keyed;
    keyed.reserve(previews.size());
    for (auto it = previews.cbegin(); it != previews.cend(); ++it)
        keyed.insert(editor::canonicalText(it.key()), &it.value());
    return keyed;
}

bool previewsEqual(const QHash<QString, EditorReferencePreview>& left,
                   const QHash<QString, EditorReferencePreview>& right)
{
    if (left.size() != right.size())
        return false;
    const auto leftKeyed = byCanonicalKey(left);
    const auto rightKeyed = byCanonicalKey(right);
    // Coinciding keys can shrink either side, so the sizes are compared again. With equal sizes,
    // finding each left key on the right proves that the key sets match.
    if (leftKeyed.size() != rightKeyed.size())
        return false;
    for (auto it = leftKeyed.cbegin(); it != leftKeyed.cend(); ++it) {
        const auto match = rightKeyed.constFind(it.key());
        if (match == rightKeyed.cend() || !(**match == *it.value()))
            return false;
    }
    return true;
}

} // namespace

bool EditorReferencesState::operator==(const EditorReferencesState& other) const
{
    return isOpen == other.isOpen && isLoading == other.isLoading && editor::textEqual(title, other.title)
        && locations == other.locations && failureMessage == other.failureMessage
        && previewsEqual(previews, other.previews);
}

} // namespace kestrova
