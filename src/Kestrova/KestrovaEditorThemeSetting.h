#pragma once

#include <QObject>
#include <QString>

namespace kestrova {

// The one user setting of the application, "kestrova.editor.theme": the raw value of the chosen
// editor theme mode, kept in the user's settings file (see KestrovaUserSettings).
//
// Every writer in the process goes through `write`, and `shared()` announces each real change, so the
// shell views of open windows follow a choice made in the settings window (and the settings window a
// choice made in the palette). Writing the stored text again announces nothing. Main thread only.
class KestrovaEditorThemeSetting : public QObject {
    Q_OBJECT

public:
    static constexpr const char* key = "kestrova.editor.theme";
    static constexpr const char* defaultValue = "system";

    static KestrovaEditorThemeSetting& shared();

    // The stored text as it stands; "system" when the key is absent. Not checked against the modes.
    // `refusal`, when given, gets why the settings file was taken as absent (see KestrovaUserSettings).
    static QString read(QString* refusal = nullptr);
    // Stores `text`; emits `changed` when it differs from what was stored. Answers why the settings
    // file could not take it (it then holds for the rest of the process), or nothing.
    static QString write(const QString& text);

signals:
    void changed(const QString& text);

private:
    KestrovaEditorThemeSetting() = default;
};

} // namespace kestrova
