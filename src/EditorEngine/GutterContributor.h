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

// A contributor's fixed identity: its id and priority, given when it is made.
class NamedGutterContributor : public GutterContributor {
public:
    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }

protected:
    NamedGutterContributor(QString id, qint64 priority)
        : m_id(std::move(id))
        , m_priority(priority)
    {
    }

private:
    QString m_id;
    qint64 m_priority;
};

// `lines` limited to the buffer's lines 1...lineCount, or none when nothing is left.
std::optional<EditorLineRange> clampedLineRange(const EditorLineRange& lines, const TextBuffer& buffer);

// A red dot ("bp-<line>", priority 10, "Breakpoint") for each stored breakpoint among the requested
// lines, whether or not the buffer reaches them.
class BreakpointContributor final : public NamedGutterContributor {
public:
    explicit BreakpointContributor(QString id = QStringLiteral("breakpoints"), qint64 priority = 100)
        : NamedGutterContributor(std::move(id), priority)
    {
    }

    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;
};

// A warning dot ("diag-<line>", priority 5, "TODO") on each visible line containing "TODO"
// (case-sensitive).
class DiagnosticContributor final : public NamedGutterContributor {
public:
    explicit DiagnosticContributor(QString id = QStringLiteral("diagnostics"), qint64 priority = 80)
        : NamedGutterContributor(std::move(id), priority)
    {
    }

    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;
};

// A fold control ("fold-<line>", priority 0, "Fold" or "Unfold") on each visible line that starts a
// folding range; a range starting above the visible lines gets none.
class FoldingContributor final : public NamedGutterContributor {
public:
    explicit FoldingContributor(QString id = QStringLiteral("folding"), qint64 priority = 50)
        : NamedGutterContributor(std::move(id), priority)
    {
    }

    const FoldingService& foldingService() const { return m_foldingService; }
    QList<GutterItem> items(const TextBuffer& buffer, const FileEditorState& state,
                            const EditorLineRange& lines) const override;

private:
    FoldingService m_foldingService;
};

} // namespace kestrova
