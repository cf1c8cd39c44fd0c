#include "Kestrova/KestrovaEditorThemeSetting.h"

#include "Kestrova/KestrovaUserSettings.h"

namespace kestrova {

KestrovaEditorThemeSetting& KestrovaEditorThemeSetting::shared()
{
    static KestrovaEditorThemeSetting* const instance = new KestrovaEditorThemeSetting;
    return *instance;
}

QString KestrovaEditorThemeSetting::read(QString* refusal)
{
    // Named explicitly: the same file whatever names the running program gave itself.
    const KestrovaUserSettings settings = KestrovaUserSettings::read();
    if (refusal != nullptr) {
        *refusal = settings.refusal();
    }
    return settings.contains(QLatin1String(key)) ? settings.value(QLatin1String(key)).toString()
                                                 : QString::fromLatin1(defaultValue);
}

QString KestrovaEditorThemeSetting::write(const QString& text)
{
    const KestrovaUserSettings settings = KestrovaUserSettings::read();
    const bool present = settings.contains(QLatin1String(key));
    const QString before = present ? settings.value(QLatin1String(key)).toString() : QString::fromLatin1(defaultValue);
    if (present && before == text) {
        return settings.refusal();
    }
    const QString refusal = KestrovaUserSettings::write({{QLatin1String(key), text}});
    // Storing the default over an absent key changes nothing anyone reads. (A choice the file could
    // not take holds for the rest of the process all the same.)
    if (before != text) {
        Q_EMIT shared().changed(text);
    }
    return refusal;
}

} // namespace kestrova
