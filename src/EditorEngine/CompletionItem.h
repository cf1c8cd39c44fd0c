#pragma once

#include "EditorDomain/EditorText.h"
#include "EditorDomain/TextEdit.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What a completion item stands for. The order is fixed: the language-server layer maps the
// protocol's kind number n (1...25) onto the case at ordinal n - 1 and anything else onto `text`.
enum class CompletionItemKind {
    text,
    method,
    function,
    constructor,
    field,
    variable,
    classKind,
    interface,
    module,
    property,
    unit,
    value,
    enumKind,
    keyword,
    snippet,
    color,
    file,
    reference,
    folder,
    enumMember,
    constant,
    structKind,
    event,
    operatorKind,
    typeParameter,
};

// How an item's text is inserted: as it stands, or with its snippet placeholders expanded.
enum class InsertTextFormat { plainText, snippet };

// One entry of a completion list. `id` identifies the item within its list, so a selection survives
// filtering. Acceptance replaces the range of `textEdit` with its replacement when the item has one,
// otherwise the identifier around the caret with `insertText`; `additionalTextEdits` are applied
// with it (an import at the top of the file, say). `filterText` is a further text that filtering
// matches.
//
// Equal when all ten fields are equal (texts as Unicode text, `id` included). Not serialised.
struct CompletionItem {
    QString id;
    QString label;
    std::optional<QString> detail;
    std::optional<QString> documentation;
    CompletionItemKind kind = CompletionItemKind::text;
    QString insertText;
    std::optional<QString> filterText;
    InsertTextFormat insertTextFormat = InsertTextFormat::plainText;
    std::optional<TextEdit> textEdit;
    QList<TextEdit> additionalTextEdits;

    bool operator==(const CompletionItem& other) const
    {
        return editor::textEqual(id, other.id) && editor::textEqual(label, other.label)
            && editor::textEqual(detail, other.detail) && editor::textEqual(documentation, other.documentation)
            && kind == other.kind && editor::textEqual(insertText, other.insertText)
            && editor::textEqual(filterText, other.filterText) && insertTextFormat == other.insertTextFormat
            && textEdit == other.textEdit && additionalTextEdits == other.additionalTextEdits;
    }
};

} // namespace kestrova
