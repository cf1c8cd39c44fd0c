#pragma once

#include "EditorEngine/TextEditResult.h"

#include <optional>
#include <utility>

namespace kestrova {

// What a key sent to the completion list came to: the list used it (`consumed`; when the key
// accepted an item whose edit could be built, with the new text and selection the text view must
// show), or it was not for the list (`ignored`) and the text view handles it as usual. Equal when the
// same case with equal payloads.
class BasicEditorCompletionKeyResult {
public:
    enum class Kind { consumed, ignored };

    static BasicEditorCompletionKeyResult consumed(std::optional<TextEditResult> edit = std::nullopt)
    {
        return BasicEditorCompletionKeyResult(Kind::consumed, std::move(edit));
    }
    static BasicEditorCompletionKeyResult ignored() { return BasicEditorCompletionKeyResult(Kind::ignored, {}); }

    Kind kind() const { return m_kind; }
    bool isConsumed() const { return m_kind == Kind::consumed; }
    // Present only for a consumed key that accepted an item.
    const std::optional<TextEditResult>& edit() const { return m_edit; }

    bool operator==(const BasicEditorCompletionKeyResult&) const = default;

private:
    BasicEditorCompletionKeyResult(Kind kind, std::optional<TextEditResult> edit)
        : m_kind(kind)
        , m_edit(std::move(edit))
    {
    }

    Kind m_kind;
    std::optional<TextEditResult> m_edit;
};

} // namespace kestrova
