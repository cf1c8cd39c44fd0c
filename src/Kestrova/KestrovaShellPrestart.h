#pragma once

#include "TerminalDomain/TerminalPaneID.h"
#include "TerminalEmulator/TerminalProcess.h"

#include <QString>
#include <QUrl>
#include <QVariantHash>

#include <optional>

namespace kestrova {

class KestrovaUserSettings;

// The first pane's shell, started as the program starts so that the shell's own start-up runs
// alongside the window's; the pane takes it over when it asks for exactly the same launch (see
// TerminalProcess::prestart), else it is ended and the pane starts its own.
//
// What the window will ask for is known up front but for two things, taken from the last launch:
// the grid of the first pane (its terminal is resized to the real one when the pane takes the
// shell over) and the colour profile's COLORFGBG (a different one makes the pane start its own).
class KestrovaShellPrestart {
public:
    // Before anything is remembered: the grid of the first pane in the window's default size with
    // the usual monospace font.
    struct Guess {
        int columns = 157;
        int rows = 43;
        QString colorFGBG;
    };

    // Starts the shell for the pane `paneID` opening at `folder`. The pane's start tells what it
    // asked for, and that is remembered in the settings file named for the next launch.
    static bool start(const TerminalPaneID& paneID, const QUrl& folder, const QString& settingsOrganization,
                      const QString& settingsApplication);

    // The launch the pane would ask for with the guessed colour profile.
    static TerminalLaunch launchFor(const TerminalPaneID& paneID, const QUrl& folder, const Guess& guess);

    static Guess rememberedGuess(const KestrovaUserSettings& settings);
    // What to store of what the pane asked for: what differs from what is stored.
    static QVariantHash changesToRemember(const KestrovaUserSettings& settings, const TerminalLaunch& asked, int columns,
                                          int rows);

    // Ends a shell that no pane took over; nothing when there is none.
    static void discard();
};

} // namespace kestrova
