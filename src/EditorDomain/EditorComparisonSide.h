#pragma once

#include "EditorDomain/EditorDocumentID.h"

#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// One side of a comparison: its title, its whole text, the document it shows (if any) and the
// document in which its text can be edited (if any).
// Serialised as {"title", "text", "documentID", "editableDocumentID"}; the identifiers are bare
// strings, left out when absent and read as absent when missing or null.
struct EditorComparisonSide {
    QString title;
    QString text;
    std::optional<EditorDocumentID> documentID;
    std::optional<EditorDocumentID> editableDocumentID;

    EditorComparisonSide() = default;
    EditorComparisonSide(QString title, QString text, std::optional<EditorDocumentID> documentID,
                         std::optional<EditorDocumentID> editableDocumentID)
        : title(std::move(title))
        , text(std::move(text))
        , documentID(std::move(documentID))
        , editableDocumentID(std::move(editableDocumentID))
    {
    }

    JsonValue toJson() const;
    static EditorComparisonSide fromJson(const QJsonValue& value);

    bool operator==(const EditorComparisonSide& other) const
    {
        return editor::textEqual(title, other.title) && editor::textEqual(text, other.text)
            && documentID == other.documentID && editableDocumentID == other.editableDocumentID;
    }
};

} // namespace kestrova
