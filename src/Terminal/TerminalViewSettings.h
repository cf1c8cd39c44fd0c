#pragma once

#include "TerminalDomain/TerminalColorProfile.h"

#include <QFont>

#include <optional>

namespace kestrova {

class TerminalEmulatorView;

// The fixed settings every pane's terminal view gets, and how a colour profile is shown in it.
class TerminalViewSettings {
public:
    static constexpr int scrollbackLines = 500;
    static constexpr qint64 kittyImageCacheLimitBytes = 33554432; // 32 MiB
    static constexpr int fontPixelSize = 13;

    // DejaVu Sans Mono at `fontPixelSize`; the system's fixed-pitch font, regular weight, when it
    // is missing.
    static QFont font();

    // Option as Meta, mouse reporting allowed, Backspace sends DEL, the font, the scrollback and
    // image cache of a pane view, a steady block caret, then the colours of `colorProfile`.
    static void configureTerminalView(TerminalEmulatorView& view, TerminalColorProfile& colorProfile,
                                      std::optional<TerminalColorProfile>& appliedColorProfile);

    // Shows `profile`: opaque foreground, caret and caret text, a fully transparent background (the
    // pane's own surface shows through) and the 16 ANSI colours. Nothing happens, and nothing is
    // redrawn, when `profile` equals the one applied last; answers whether it was applied.
    static bool applyColorProfile(TerminalEmulatorView& view, const TerminalColorProfile& profile,
                                  TerminalColorProfile& colorProfile,
                                  std::optional<TerminalColorProfile>& appliedColorProfile);
};

} // namespace kestrova
