#pragma once

#include "EditorEngine/EditorContributor.h"

#include <QString>

#include <optional>

namespace kestrova {

class TextDocument;

// A small modal key set with normal, visual and insert modes. Keys are compared as whole strings,
// case-sensitively ("escape" names the escape key); modifiers are not looked at.
//
// - "escape" returns to normal mode from any mode (collapsing a visual selection to a caret at its
//   location) and forgets a pending key and the visual anchor.
// - Insert mode lets every other key pass.
// - Normal mode: "i", "a", "I", "A" enter insert mode (at, after, at the content start, at the content
//   end of the caret's line); "v" and "V" enter visual mode over the character or the whole line;
//   "dd" and "yy" delete and yank the line, "p" pastes, "o" and "O" open a line; "h", "l", "0", "$",
//   "j", "k", "w", "b", "e" move the caret ("h" and "l" cross line breaks). A second key after "d" or
//   "y" that does not complete the command is swallowed, as is any key not listed.
// - Visual mode: "d" deletes and "y" yanks the selection, back in normal mode; the motions move
//   the selection's free end, the selection always covering the anchor and the free end inclusively.
//
// Keeps the pending first key and the visual anchor between keys, so it is shared by reference and
// called from one thread at a time.
class VimContributor final : public EditorContributor {
public:
    explicit VimContributor(qint64 priority)
        : m_priority(priority)
    {
    }

    QString id() const override { return QStringLiteral("vim"); }
    qint64 priority() const override { return m_priority; }
    // The first key of a two-key command ("d" or "y") waiting for its second.
    const std::optional<QString>& pendingKey() const { return m_pendingKey; }
    // The UTF-16 offset the visual selection is anchored at.
    std::optional<qint64> visualAnchor() const { return m_visualAnchor; }

    EditorContributorResult handle(const EditorKeyEvent& key, const EditorContext& context) override;

private:
    EditorContributorResult handleNormal(const QString& key, const EditorContext& context, const TextDocument& document);
    EditorContributorResult handleVisual(const QString& key, const EditorContext& context, const TextDocument& document);
    // The selection from the anchor to `target` (clamped to the text), both ends included; the
    // anchor is fixed here when there is none yet.
    EditorContributorResult extendTo(qint64 target, const EditorContext& context, qint64 textLength);

    qint64 m_priority;
    std::optional<QString> m_pendingKey;
    std::optional<qint64> m_visualAnchor;
};

} // namespace kestrova
