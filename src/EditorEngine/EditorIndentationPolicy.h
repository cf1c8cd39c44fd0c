#pragma once

#include "EditorEngine/EditorIndentationOptions.h"
#include "EditorEngine/EditorSmartEditCommand.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextEditResult.h"

#include "EditorDomain/EditorSelection.h"

#include <utility>

namespace kestrova {

// The smart edits. Each takes the current text and selection and returns the whole new text with the
// selection to show; the caller stores it like any other edit. Holds nothing but its options. No
// operation fails: a selection outside the text is first clamped to it.
//
// `indent` and `outdent` act on the lines the selection touches: from the line holding its start to
// the line holding its last selected unit, so a selection that ends just after a line break leaves
// the next line alone. Both build the new text in one pass, whatever the number of lines.
class EditorIndentationPolicy {
public:
    EditorIndentationPolicy() = default;
    explicit EditorIndentationPolicy(EditorIndentationOptions options)
        : m_options(std::move(options))
    {
    }

    const EditorIndentationOptions& options() const { return m_options; }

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
    EditorIndentationOptions m_options;
};

} // namespace kestrova
