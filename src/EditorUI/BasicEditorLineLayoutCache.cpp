/*
 * Keeps laid-out lines in one hash and drops the least recently used. A single counter, m_tick,
 * stamps an entry when it is stored or found, so a larger stamp means a later use and no two
 * entries share one. m_characters follows the text lengths of the stored keys, and each store ends
 * with a check of both bounds.
 */
#include "EditorUI/BasicEditorLineLayoutCache.h"

#include <algorithm>
#include <vector>

namespace kestrova {

size_t qHash(const BasicEditorLineLayoutKey& key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.text);
    for (const BasicEditorLineLayoutRun& run : key.runs) {
        seed = combine(seed, run.start);
        seed = combine(seed, run.length);
        seed = combine(seed, run.color.rgba());
    }
    return seed;
}

std::shared_ptr<QTextLayout> BasicEditorLineLayoutCache::find(const BasicEditorLineLayoutKey& key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        return nullptr;
    }
    found->used = ++m_tick;
    return found->layout;
}

void BasicEditorLineLayoutCache::store(BasicEditorLineLayoutKey key, std::shared_ptr<QTextLayout> layout)
{
    const qsizetype characters = key.text.size();
    const auto existing = m_entries.constFind(key);
    if (existing != m_entries.cend()) {
        m_characters -= existing.key().text.size();
    }
    m_entries.insert(std::move(key), Entry{std::move(layout), ++m_tick});
    m_characters += characters;
    evict();
}

void BasicEditorLineLayoutCache::clear()
{
    m_entries.clear();
    m_characters = 0;
}

void BasicEditorLineLayoutCache::evict()
{
    if (m_entries.size() <= kMaximumEntryCount && m_characters <= kMaximumCharacterCount) {
        return;
    }
    // Half of the entries go, the least recently used ones (at least the oldest).
    std::vector<quint64> ticks;
    ticks.reserve(size_t(m_entries.size()));
    for (const Entry& entry : std::as_const(m_entries)) {
        ticks.push_back(entry.used);
    }
    // The stamp at the middle rank becomes the cut-off: of 257 entries the 128 with the smallest
    // stamps go and 129 stay.
    const auto middle = ticks.begin() + qsizetype(ticks.size() / 2);
    std::nth_element(ticks.begin(), middle, ticks.end());
    // A lone entry is its own middle and would not fall below it, so the cut-off is raised by one
    // and a single line over the character bound is dropped.
    const quint64 keptFrom = std::max(*middle, ticks.size() == 1 ? ticks.front() + 1 : quint64(0));
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->used < keptFrom) {
            m_characters -= it.key().text.size();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace kestrova
