#pragma once

#include "TerminalDomain/TerminalProfileColor.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>

namespace kestrova {

// A colour as the terminal emulator takes it: 16-bit red, green and blue.
struct TerminalEmulatorColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    friend constexpr bool operator==(const TerminalEmulatorColor&, const TerminalEmulatorColor&) = default;
};

// The colours of a terminal and the COLORFGBG value that tells programs in the shell whether the
// background is light or dark.
struct TerminalColorProfile {
    TerminalProfileColor foregroundColor;
    TerminalProfileColor backgroundColor;
    TerminalProfileColor caretColor;
    TerminalProfileColor caretTextColor;
    QList<TerminalProfileColor> ansiColors; // index 0 to 15
    QString colorFGBG;                      // foreground palette index, ";", background palette index

    static const TerminalColorProfile& light();
    static const TerminalColorProfile& dark();

    // The ANSI colours in index order, each component widened from 8 to 16 bits (x 257); alpha is
    // dropped and the list is neither cut nor padded.
    QList<TerminalEmulatorColor> terminalColors() const;

    // The variables the profile adds to the shell's environment: COLORFGBG.
    QMap<QString, QString> environment() const;

    friend bool operator==(const TerminalColorProfile&, const TerminalColorProfile&) = default;
};

size_t qHash(const TerminalColorProfile& profile, size_t seed = 0) noexcept;

} // namespace kestrova
