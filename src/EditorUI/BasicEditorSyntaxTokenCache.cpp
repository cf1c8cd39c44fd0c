/*
 * Keeps syntax tokens in two stores: line ranges, bounded by least recent use, and single lines,
 * dropped all together when the store is full. Looking up or storing a range stamps its key with a
 * rising tick, and eviction removes the keys with the lowest ticks. removeAll() empties the ranges
 * and their ticks but leaves the line store and the counter as they are.
 */
#include "EditorUI/BasicEditorSyntaxTokenCache.h"

namespace kestrova {

// Takes in the same fields that operator== compares; a field added to the key belongs here too, or
// keys differing in it alone would collide.
size_t qHash(const BasicEditorSyntaxTokenCacheKey& key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.languageID);
    seed = combine(seed, key.contentRevision);
    seed = combine(seed, key.lineRange.lowerBound);
    seed = combine(seed, key.lineRange.upperBound);
    seed = combine(seed, key.bufferLength);
    return combine(seed, key.bufferLineCount);
}

std::optional<QList<EditorSyntaxToken>> BasicEditorSyntaxTokenCache::lookUp(const BasicEditorSyntaxTokenCacheKey& key)
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.cend()) {
        return std::nullopt;
    }
    // Changes m_accessTicks alone, so `found`, which points into m_entries, stays valid.
    markUsed(key);
    return *found;
}

void BasicEditorSyntaxTokenCache::store(const BasicEditorSyntaxTokenCacheKey& key, QList<EditorSyntaxToken> tokens)
{
    m_entries.insert(key, std::move(tokens));
    markUsed(key);
    evict();
}

void BasicEditorSyntaxTokenCache::markUsed(const BasicEditorSyntaxTokenCacheKey& key)
{
    ++m_nextAccessTick; // unsigned: wraps at the top
    m_accessTicks.insert(key, m_nextAccessTick);
}

void BasicEditorSyntaxTokenCache::removeAll()
{
    m_entries.clear();
    m_accessTicks.clear();
}

namespace {

QString lineKey(const QString& languageID, QStringView text)
{
    QString key;
    key.reserve(languageID.size() + 1 + text.size());
    key.append(languageID);
    // Keeps language and text apart: without it, "c" with "ppx" and "cpp" with "x" would share the
    // key "cppx".
    key.append(QChar(0));
    key.append(text);
    return key;
}

} // namespace

// The pointer leads into the hash itself, so use it before the next storeLineTokens(), which may
// move or clear the entries.
const QList<EditorSyntaxToken>* BasicEditorSyntaxTokenCache::lineTokens(const QString& languageID,
                                                                        QStringView text) const
{
    if (text.size() > kMaximumLineLength) {
        return nullptr;
    }
    const auto found = m_lines.constFind(lineKey(languageID, text));
    return found == m_lines.cend() ? nullptr : &*found;
}

void BasicEditorSyntaxTokenCache::storeLineTokens(const QString& languageID, QStringView text,
                                                  QList<EditorSyntaxToken> tokens)
{
    if (text.size() > kMaximumLineLength) {
        return;
    }
    if (m_lines.size() >= kMaximumLineCount) {
        m_lines.clear();
    }
    m_lines.insert(lineKey(languageID, text), std::move(tokens));
}

void BasicEditorSyntaxTokenCache::evict()
{
    while (m_entries.size() > kMaximumEntryCount && !m_accessTicks.isEmpty()) {
        auto oldest = m_accessTicks.cbegin();
        for (auto it = m_accessTicks.cbegin(); it != m_accessTicks.cend(); ++it) {
            if (it.value() < oldest.value()) {
                oldest = it;
            }
        }
        // Copied, because removing the tick destroys the key that the iterator refers to.
        const BasicEditorSyntaxTokenCacheKey key = oldest.key();
        m_accessTicks.remove(key);
        m_entries.remove(key);
    }
}

} // namespace kestrova
