#pragma once

#include <QString>

#include <optional>

namespace kestrova {

// A text of the document that the file does not hold, found when the file was read: the whole new
// text an interrupted save left beside the file, or an editor text kept because it could not be
// saved (a failed or held-back save, an application ended by a signal).
struct EditorWorkbenchRecoveredText {
    // `replacedByKeep`: a text an earlier Keep brought in, put aside by a later Keep.
    enum class Origin { interruptedSave, unsavedEdits, replacedByKeep };

    Origin origin = Origin::interruptedSave;
    QString text;

    bool operator==(const EditorWorkbenchRecoveredText&) const = default;
};

// What reading a document's file gave: its text, or why the file cannot be edited (binary, too large,
// not UTF-8, unreadable). A refused file has an empty text.
struct EditorWorkbenchLoadedText {
    QString text;
    std::optional<QString> error;
    // Offered beside the file's text; kept until the user keeps or discards it.
    std::optional<EditorWorkbenchRecoveredText> recovered;

    static EditorWorkbenchLoadedText loaded(QString text) { return {std::move(text), std::nullopt, std::nullopt}; }
    static EditorWorkbenchLoadedText refused(QString message) { return {QString(), std::move(message), std::nullopt}; }

    bool operator==(const EditorWorkbenchLoadedText&) const = default;
};

} // namespace kestrova
