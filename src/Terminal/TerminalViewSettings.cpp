/*
 * Gives terminal views one common setup: font, input options, cursor and colours.
 * configureTerminalView applies the fixed options and then the current colour profile through
 * applyColorProfile, which can also be called alone to switch profiles. The caller owns both the
 * current profile and the record of the last applied one, and that record decides whether colours
 * are set again.
 */
#include "Terminal/TerminalViewSettings.h"

#include "Terminal/TavikPaneTerminalView.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace kestrova {

namespace {

QColor opaqueColor(const TerminalProfileColor& color)
{
    // Maps channels from 0-255 to 0-1, so 51 becomes 0.2.
    return QColor::fromRgbF(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f, 1.0f);
}

} // namespace

QFont TerminalViewSettings::font()
{
    const QString family = QStringLiteral("DejaVu Sans Mono");
    QFont font(family);
    font.setPixelSize(fontPixelSize);
    font.setStyleHint(QFont::TypeWriter);
    // Qt silently substitutes a missing family, so the family actually resolved is compared with
    // the requested one.
    if (QFontInfo(font).family() == family) {
        return font;
    }
    QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fallback.setPixelSize(fontPixelSize);
    fallback.setWeight(QFont::Normal);
    return fallback;
}

void TerminalViewSettings::configureTerminalView(TerminalEmulatorView& view, TerminalColorProfile& colorProfile,
                                                 std::optional<TerminalColorProfile>& appliedColorProfile)
{
    view.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The view must not claim to paint every pixel, as its background is made transparent and the
    // parent has to show through.
    view.setAttribute(Qt::WA_OpaquePaintEvent, false);
    view.setAutoFillBackground(false);
    view.setOptionAsMetaKey(true);
    view.setAllowMouseReporting(true);
    view.setBackspaceSendsControlH(false);
    view.setTerminalFont(font());
    if (auto* pane = qobject_cast<TavikPaneTerminalView*>(&view)) {
        pane->applyTerminalOptions(scrollbackLines, kittyImageCacheLimitBytes);
    }
    view.setCursorStyle(TerminalCursorShape::Block, false);
    // A copy keeps the input apart from colorProfile, which the call assigns to. For a view not
    // yet coloured, appliedColorProfile must be empty or differ, or the colours are skipped.
    const TerminalColorProfile profile = colorProfile;
    applyColorProfile(view, profile, colorProfile, appliedColorProfile);
}

bool TerminalViewSettings::applyColorProfile(TerminalEmulatorView& view, const TerminalColorProfile& profile,
                                             TerminalColorProfile& colorProfile,
                                             std::optional<TerminalColorProfile>& appliedColorProfile)
{
    if (appliedColorProfile && *appliedColorProfile == profile) {
        return false;
    }
    colorProfile = profile;
    appliedColorProfile = profile;
    view.setNativeForegroundColor(opaqueColor(profile.foregroundColor));
    QColor background = opaqueColor(profile.backgroundColor);
    // Keeps the profile's red, green and blue but draws no background.
    background.setAlphaF(0.0f);
    view.setNativeBackgroundColor(background);
    view.setCaretColor(opaqueColor(profile.caretColor));
    view.setCaretTextColor(opaqueColor(profile.caretTextColor));
    QList<QColor> ansi;
    const QList<TerminalEmulatorColor> colors = profile.terminalColors();
    for (const TerminalEmulatorColor& color : colors) {
        // Takes 16-bit channels, 65535 being full, with alpha defaulting to opaque.
        ansi.append(QColor::fromRgba64(color.red, color.green, color.blue));
    }
    view.installColors(ansi);
    view.setNeedsDisplay();
    return true;
}

} // namespace kestrova
