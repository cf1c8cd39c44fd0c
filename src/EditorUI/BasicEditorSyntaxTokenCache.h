#pragma once

#include "EditorDomain/EditorSyntaxToken.h"
#include "EditorEngine/SyntaxTokenRequest.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrova {

// One tokenized line range of one text revision.
struct BasicEditorSyntaxTokenCacheKey {
    QString languageID;
    qint64 contentRevision = 0;
    SyntaxTokenLineRange lineRange;
    qint64 bufferLength = 0;
    qint64 bufferLineCount = 0;

    bool operator==(const BasicEditorSyntaxTokenCacheKey&) const = default;
};

size_t qHash(const BasicEditorSyntaxTokenCacheKey& key, size_t seed = 0);

// The tokens of the most recently used line ranges, so that scrolling back tokenizes nothing. Emptied
// by its owner on every edit; the tick counter keeps counting across emptying. Main thread only.
//
// Below the ranges, the tokens of single lines by language and text (placed on line 1), which survive
// edits: after a keystroke only the lines whose text changed are tokenized again. Lines longer than
// `kMaximumLineLength` are not kept; beyond `kMaximumLineCount` lines the line store starts afresh.
class BasicEditorSyntaxTokenCache {
public:
    static constexpr qsizetype kMaximumEntryCount = 24;
    static constexpr qsizetype kMaximumLineLength = 2000;
    static constexpr qsizetype kMaximumLineCount = 8192;

    qsizetype maximumEntryCount() const { return kMaximumEntryCount; }
    qsizetype count() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const BasicEditorSyntaxTokenCacheKey& key) const { return m_entries.contains(key); }
    quint64 nextAccessTick() const { return m_nextAccessTick; }

    // The key's tokens, marking it used; none when absent.
    std::optional<QList<EditorSyntaxToken>> lookUp(const BasicEditorSyntaxTokenCacheKey& key);
    // Stores the tokens, marks the key used and drops the least recently used entries beyond the limit.
    void store(const BasicEditorSyntaxTokenCacheKey& key, QList<EditorSyntaxToken> tokens);
    void markUsed(const BasicEditorSyntaxTokenCacheKey& key);
    void removeAll();

    // A line's tokens by its language and text, placed on line 1.
    const QList<EditorSyntaxToken>* lineTokens(const QString& languageID, QStringView text) const;
    void storeLineTokens(const QString& languageID, QStringView text, QList<EditorSyntaxToken> tokens);
    qsizetype lineCount() const { return m_lines.size(); }

private:
    void evict();

    QHash<BasicEditorSyntaxTokenCacheKey, QList<EditorSyntaxToken>> m_entries;
    QHash<BasicEditorSyntaxTokenCacheKey, quint64> m_accessTicks;
    quint64 m_nextAccessTick = 0;
    QHash<QString, QList<EditorSyntaxToken>> m_lines; // by language, a NUL, then the line's text
};

} // namespace kestrova
