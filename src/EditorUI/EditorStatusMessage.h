#pragma once

#include <QString>
#include <QStringList>

namespace kestrova {

// A one-line message an editor's host shows in the editor's bottom bar (the longer detail as its
// tooltip), with how serious it is and the choices it offers (titles; a choice goes back to the host
// through the coordinator's status action handler). The short text, if any, stands in for the text
// where that does not fit.
struct EditorStatusMessage {
    enum class Severity { information, warning, error };

    QString text;
    Severity severity = Severity::information;
    QStringList actions;
    QString detail;
    QString shortText;

    bool operator==(const EditorStatusMessage&) const = default;
};

} // namespace kestrova
