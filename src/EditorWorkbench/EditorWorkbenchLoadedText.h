#pragma once

#include <QString>

#include <optional>

namespace kestrova {

// What reading a document's file gave: its text, or why the file cannot be edited (binary, too large,
// not UTF-8, unreadable). A refused file has an empty text.
struct EditorWorkbenchLoadedText {
    QString text;
    std::optional<QString> error;

    static EditorWorkbenchLoadedText loaded(QString text) { return {std::move(text), std::nullopt}; }
    static EditorWorkbenchLoadedText refused(QString message) { return {QString(), std::move(message)}; }

    bool operator==(const EditorWorkbenchLoadedText&) const = default;
};

} // namespace kestrova
