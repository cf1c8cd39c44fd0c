#pragma once

#include "EditorDomain/EditorLineRange.h"
#include "EditorDomain/GutterItem.h"
#include "EditorEngine/FileEditorState.h"
#include "EditorEngine/FoldingService.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

class TextBuffer;

// What a gutter interaction came to. Declared for gutter handlers; nothing produces it yet.
enum class GutterActionResult { handled, ignored };

// Turns a buffer and its file editor state into the gutter marks of the visible lines `lines`
// (inclusive). `priority` orders contributors; the items carry priorities of their own.
class GutterContributor {
public:
    virtual ~GutterContributor() = default;

    virtual QString id() const = 0;
    virtual qint64 priority() const = 0;
    virtual QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                                    const EditorLineRange& lines) const = 0;
};

// `lines` limited to the buffer's lines 1...lineCount, or none when nothing is left.
std::optional<EditorLineRange> clampedLineRange(const EditorLineRange& lines, const TextBuffer& buffer);

// A red dot ("bp-<line>", priority 10, "Breakpoint") for each stored breakpoint among the requested
// lines, whether or not the buffer reaches them.
class BreakpointContributor final : public GutterContributor {
public:
    explicit BreakpointContributor(QString id = QStringLiteral("breakpoints"), qint64 priority = 100)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;

private:
    QString m_id;
    qint64 m_priority;
};

// A warning dot ("diag-<line>", priority 5, "TODO") on each visible line containing "TODO"
// (case-sensitive).
class DiagnosticContributor final : public GutterContributor {
public:
    explicit DiagnosticContributor(QString id = QStringLiteral("diagnostics"), qint64 priority = 80)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;

private:
    QString m_id;
    qint64 m_priority;
};

// A fold control ("fold-<line>", priority 0, "Fold" or "Unfold") on each visible line that starts a
// folding range; a range starting above the visible lines gets none.
class FoldingContributor final : public GutterContributor {
public:
    explicit FoldingContributor(QString id = QStringLiteral("folding"), qint64 priority = 50)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    const FoldingService& foldingService() const { return m_foldingService; }
    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;

private:
    QString m_id;
    qint64 m_priority;
    FoldingService m_foldingService;
};

} // namespace kestrova
