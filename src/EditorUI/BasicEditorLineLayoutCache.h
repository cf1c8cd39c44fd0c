#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace kestrova {

// A whole line laid out on one row is known by its text and the colours over it: a foreground colour
// per run of the line's own columns, in the order they apply.
struct BasicEditorLineLayoutRun {
    qint64 start = 0;
    qint64 length = 0;
    QColor color;
    bool operator==(const BasicEditorLineLayoutRun&) const = default;
};

struct BasicEditorLineLayoutKey {
    QString text;
    QList<BasicEditorLineLayoutRun> runs;
    bool operator==(const BasicEditorLineLayoutKey&) const = default;
};

size_t qHash(const BasicEditorLineLayoutKey& key, size_t seed = 0);

// The text view's laid-out lines (shaped glyphs included), so that painting a line or placing a caret on
// it again lays nothing out while its text and colours stay the same. Bounded by entries and by the
// characters they hold; the least recently used half goes when either bound is passed. The font and the
// tab stops are the view's fixed ones, so they take no part in the key. Main thread only.
class BasicEditorLineLayoutCache {
public:
    static constexpr qsizetype kMaximumEntryCount = 256;
    static constexpr qsizetype kMaximumCharacterCount = 128 * 1024;

    // The layout stored for the key, marked used; none when absent.
    std::shared_ptr<QTextLayout> find(const BasicEditorLineLayoutKey& key);
    void store(BasicEditorLineLayoutKey key, std::shared_ptr<QTextLayout> layout);
    void clear();
    qsizetype count() const { return m_entries.size(); }
    qsizetype characterCount() const { return m_characters; }

private:
    struct Entry {
        std::shared_ptr<QTextLayout> layout;
        quint64 used = 0;
    };
    void evict();

    QHash<BasicEditorLineLayoutKey, Entry> m_entries;
    qsizetype m_characters = 0;
    quint64 m_tick = 0;
};

} // namespace kestrova
