#pragma once

#include "TextTestSupport.h"

#include "EditorEngine/CompletionItem.h"
#include "EditorEngine/CompletionRequest.h"

#include <QList>
#include <QString>

#include <optional>
#include <ostream>

namespace kestrova {

inline void PrintTo(const TextEdit& edit, std::ostream* out)
{
    PrintTo(edit.range, out);
    *out << " -> \"" << edit.replacement.toStdString() << '"';
}

inline void PrintTo(const CompletionItem& item, std::ostream* out)
{
    *out << "item(" << item.id.toStdString() << ", \"" << item.label.toStdString() << "\")";
}

// An item with an id, a label and an insert text (the label when none is given).
inline CompletionItem completionItem(const QString& id, const QString& label,
                                     std::optional<QString> insertText = std::nullopt)
{
    CompletionItem item;
    item.id = id;
    item.label = label;
    item.insertText = insertText.value_or(label);
    return item;
}

} // namespace kestrova
