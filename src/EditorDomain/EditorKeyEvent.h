#pragma once

#include <QSet>
#include <QString>

#include <utility>

namespace kestrova {

// One key press as the editor's key handlers see it: the typed character or the name of a special key
// ("escape"), and the names of the modifier keys held. Equal when the keys are equal as Unicode text
// and the modifier sets hold the same names (as Unicode text), in any order. Not hashable and not
// serialised.
struct EditorKeyEvent {
    QString key;
    QSet<QString> modifiers;

    EditorKeyEvent() = default;
    EditorKeyEvent(QString key, QSet<QString> modifiers)
        : key(std::move(key))
        , modifiers(std::move(modifiers))
    {
    }

    bool operator==(const EditorKeyEvent& other) const;
};

} // namespace kestrova
