#pragma once

#include "LSPDomain/LSPTextEdit.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// One completion proposal as the server sent it; `kind` and `insertTextFormat` are the protocol's
// numbers, unmapped.
struct LSPCompletionItem {
    QString label;
    std::optional<QString> detail;
    QString insertText;
    std::optional<QString> filterText;
    std::optional<qint64> kind;
    std::optional<QString> sortText;
    std::optional<LSPTextEdit> textEdit;
    QList<LSPTextEdit> additionalTextEdits;
    std::optional<qint64> insertTextFormat;

    LSPCompletionItem() = default;
    // Without an insert text the item inserts its label; an empty one stays empty.
    LSPCompletionItem(QString label, std::optional<QString> detail, std::optional<QString> insertText,
                      std::optional<QString> filterText, std::optional<qint64> kind, std::optional<QString> sortText,
                      std::optional<LSPTextEdit> textEdit, QList<LSPTextEdit> additionalTextEdits,
                      std::optional<qint64> insertTextFormat)
        : label(std::move(label))
        , detail(std::move(detail))
        , insertText(insertText ? std::move(*insertText) : this->label)
        , filterText(std::move(filterText))
        , kind(kind)
        , sortText(std::move(sortText))
        , textEdit(std::move(textEdit))
        , additionalTextEdits(std::move(additionalTextEdits))
        , insertTextFormat(insertTextFormat)
    {
    }

    bool operator==(const LSPCompletionItem&) const = default;
};

} // namespace kestrova
