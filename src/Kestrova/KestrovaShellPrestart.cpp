/*
 * Starts a shell ahead of the first pane, using a launch guessed from what the previous run
 * stored. The guess is read from the user settings, turned into a launch and handed to
 * TerminalProcess with a callback. That callback compares the launch really asked for with the
 * stored values and writes back only the differences, which become the next run's guess.
 */
#include "Kestrova/KestrovaShellPrestart.h"

#include "Kestrova/KestrovaUserSettings.h"
#include "Terminal/TerminalPTYSession.h"
#include "TerminalDomain/TerminalColorProfile.h"

namespace kestrova {

namespace {

const QString columnsKey = QStringLiteral("launch/firstShellColumns");
const QString rowsKey = QStringLiteral("launch/firstShellRows");
const QString colorKey = QStringLiteral("launch/firstShellColorFGBG");
constexpr QByteArrayView colorVariable = "COLORFGBG=";

// Returns the text after "=" in the first matching entry, so "COLORFGBG=0;15" gives "0;15", or an
// empty string when there is no such entry.
QString colorFGBGOf(const TerminalLaunch& launch)
{
    for (const QByteArray& entry : launch.environment) {
        if (entry.startsWith(colorVariable)) {
            return QString::fromUtf8(entry.mid(colorVariable.size()));
        }
    }
    return {};
}

} // namespace

KestrovaShellPrestart::Guess KestrovaShellPrestart::rememberedGuess(const KestrovaUserSettings& settings)
{
    Guess guess;
    guess.colorFGBG = TerminalColorProfile::light().colorFGBG;
    bool columnsValid = false;
    bool rowsValid = false;
    const int columns = settings.value(columnsKey).toInt(&columnsValid);
    const int rows = settings.value(rowsKey).toInt(&rowsValid);
    // The grid is taken as a pair or not at all: a stored 120 by 0 leaves the default 157 by 43.
    // The upper bound is the largest 16-bit value.
    if (columnsValid && rowsValid && columns > 0 && rows > 0 && columns <= 65535 && rows <= 65535) {
        guess.columns = columns;
        guess.rows = rows;
    }
    const QString color = settings.value(colorKey).toString();
    // Only the dark profile's exact value replaces the light default, so a missing or unknown text
    // counts as light.
    if (color == TerminalColorProfile::dark().colorFGBG) {
        guess.colorFGBG = color;
    }
    return guess;
}

QVariantHash KestrovaShellPrestart::changesToRemember(const KestrovaUserSettings& settings, const TerminalLaunch& asked,
                                                      int columns, int rows)
{
    QVariantHash changes;
    const QString color = colorFGBGOf(asked);
    const Guess stored = rememberedGuess(settings);
    // The guess falls back to defaults, so a pane of 157 by 43 would look already stored when
    // nothing is; the contains() checks make sure it is written the first time. With 120 by 40
    // stored and 120 by 50 asked for, only the rows change.
    if (stored.columns != columns || !settings.contains(columnsKey)) {
        changes.insert(columnsKey, columns);
    }
    if (stored.rows != rows || !settings.contains(rowsKey)) {
        changes.insert(rowsKey, rows);
    }
    if (!color.isEmpty() && settings.value(colorKey).toString() != color) {
        changes.insert(colorKey, color);
    }
    return changes;
}

TerminalLaunch KestrovaShellPrestart::launchFor(const TerminalPaneID& paneID, const QUrl& folder, const Guess& guess)
{
    // The profile shapes the launch, and the pane takes the shell over only if its own launch is
    // exactly the same.
    const TerminalColorProfile& profile = guess.colorFGBG == TerminalColorProfile::dark().colorFGBG
        ? TerminalColorProfile::dark()
        : TerminalColorProfile::light();
    // The window's panes get no variables of their own.
    return TerminalPTYSession::shellLaunch(paneID.rawValue, folder, profile, {});
}

bool KestrovaShellPrestart::start(const TerminalPaneID& paneID, const QUrl& folder, const QString& settingsOrganization,
                                  const QString& settingsApplication)
{
    // Read before the application object exists, on the main thread: bounded, and never waiting on
    // what is not a file (see KestrovaUserSettings).
    const Guess guess = rememberedGuess(KestrovaUserSettings::read(settingsOrganization, settingsApplication));
    return TerminalProcess::prestart(
        launchFor(paneID, folder, guess), guess.columns, guess.rows,
        [settingsOrganization, settingsApplication](const TerminalLaunch& asked, int columns, int rows, bool) {
            // The settings are read again here, because the file may have changed since the guess
            // was made. The names are captured by value, as the callback can outlive this call.
            const QVariantHash changes = changesToRemember(
                KestrovaUserSettings::read(settingsOrganization, settingsApplication), asked, columns, rows);
            if (!changes.isEmpty()) {
                KestrovaUserSettings::write(changes, settingsOrganization, settingsApplication);
            }
        });
}

void KestrovaShellPrestart::discard()
{
    TerminalProcess::discardPrestarted();
}

} // namespace kestrova
