#include "Kestrova/KestrovaEditorThemeSetting.h"

#include <QSettings>

namespace kestrova {

namespace {

QSettings userSettings()
{
    // Named explicitly: the same file whatever names the running program gave itself.
    return QSettings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova"));
}

} // namespace

KestrovaEditorThemeSetting& KestrovaEditorThemeSetting::shared()
{
    static KestrovaEditorThemeSetting* const instance = new KestrovaEditorThemeSetting;
    return *instance;
}

QString KestrovaEditorThemeSetting::read()
{
    const QSettings settings = userSettings();
    return settings.contains(QLatin1String(key)) ? settings.value(QLatin1String(key)).toString()
                                                 : QString::fromLatin1(defaultValue);
}

void KestrovaEditorThemeSetting::write(const QString& text)
{
    QSettings settings = userSettings();
    const bool present = settings.contains(QLatin1String(key));
    const QString before = present ? settings.value(QLatin1String(key)).toString() : QString::fromLatin1(defaultValue);
    if (present && before == text) {
        return;
    }
    settings.setValue(QLatin1String(key), text);
    settings.sync();
    // Storing the default over an absent key changes nothing anyone reads.
    if (before != text) {
        Q_EMIT shared().changed(text);
    }
}

} // namespace kestrova
