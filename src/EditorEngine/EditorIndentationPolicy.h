#pragma once

#include "EditorEngine/EditorIndentationOptions.h"
#include "EditorEngine/EditorSmartEdit.h"
#include "EditorEngine/EditorSmartEditCommand.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextEditResult.h"

#include "EditorDomain/EditorSelection.h"

#include <utility>

namespace kestrova {

// The smart edits. Each takes the current text and selection and works out the edit as one replacement
// over the lines it touches (`edit`), with the selection to show; the caller applies it like any other
// edit. `apply` and the three named operations give the whole new text instead. Holds nothing but its
// options. No operation fails: a selection outside the text is first clamped to it.
//
// `indent` and `outdent` act on the lines the selection touches: from the line holding its start to
// the line holding its last selected unit, so a selection that ends just after a line break leaves
// the next line alone. Both work in one pass over the touched lines.
class EditorIndentationPolicy {
public:
    EditorIndentationPolicy() = default;
    explicit EditorIndentationPolicy(EditorIndentationOptions options)
        : m_options(std::move(options))
    {
    }

    const EditorIndentationOptions& options() const { return m_options; }

    // The edit as one replacement of `buffer`'s text; its work and size follow the touched lines.
    EditorSmartEdit edit(EditorSmartEditCommand command, const TextBuffer& buffer, EditorSelection selection) const;
    // The same edit applied: the whole new text with the selection.
    TextEditResult apply(EditorSmartEditCommand command, const TextBuffer& buffer, EditorSelection selection) const;

    // Replaces the selection by a line break and the current line's indentation, one unit deeper when
    // the text before the caret ends in "{", "[", "(" or ":" (trailing spaces aside). With the caret
    // alone between a bracket pair, the closing bracket moves to a line of its own and the caret to an
    // indented line between the two.
    TextEditResult newline(const TextBuffer& buffer, EditorSelection selection) const;
    // A caret gets one unit inserted before it; a selection gets one unit at the start of each of its
    // lines, and keeps covering the characters it covered.
    TextEditResult indent(const TextBuffer& buffer, EditorSelection selection) const;
    // Removes from the start of each selected line (the caret's line for a caret) one tab, or else up
    // to one unit's length of spaces; lines starting with anything else stay. The selection keeps
    // covering what is left of the characters it covered.
    TextEditResult outdent(const TextBuffer& buffer, EditorSelection selection) const;

    bool operator==(const EditorIndentationPolicy& other) const { return m_options == other.m_options; }

private:
    EditorSmartEdit newlineEdit(const TextBuffer& buffer, EditorSelection selection) const;
    EditorSmartEdit indentEdit(const TextBuffer& buffer, EditorSelection selection) const;
    EditorSmartEdit outdentEdit(const TextBuffer& buffer, EditorSelection selection) const;

    EditorIndentationOptions m_options;
};

} // namespace kestrova
