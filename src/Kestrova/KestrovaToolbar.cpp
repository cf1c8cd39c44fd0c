/*
 * Builds the window's top row of controls as two groups, leading and trailing, placed in one
 * titlebar overlay of fixed height. Presses flow outwards through the stored actions, while state
 * flows inwards through `setFlags`, which updates the buttons only when a flag differs. A press
 * does not change the flags itself, so the owner must send new ones after acting on it.
 */
#include "Kestrova/KestrovaToolbar.h"

#include "OrvaneDirectUpdateUI/DirectUpdateToolbarButton.h"
#include "Shell/ShellAppearance.h"
#include "Shell/ShellChromeButton.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellTheme.h"
#include "Shell/ShellTitlebarOverlay.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

namespace {

// The divider between the panel toggle and the history buttons, drawn at a fraction of a divider's
// strength. Painted faded directly: an opacity effect would draw it offscreen first, and the first
// such drawing (in the window's first frame) costs milliseconds of start-up.
class FadedDivider : public ShellSurfaceDivider {
public:
    explicit FadedDivider(Axis axis) : ShellSurfaceDivider(axis) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The opacity scales the line colour's own alpha: an opaque colour is blended at 45
        // percent, a half-transparent one at 22.5.
        painter.setOpacity(KestrovaToolbar::dividerOpacity);
        painter.fillRect(rect(), lineColor(ShellEnvironment::colorScheme(this), ShellEnvironment::appearance(this)));
    }
};

// Keeps the pointer, not a copy, so the function it points to must outlive the button's use of it.
// Emptiness is tested at each press, and an unset action does nothing.
std::function<void()> run(const std::function<void()>* action)
{
    return [action] {
        if (*action) {
            (*action)();
        }
    };
}

} // namespace

KestrovaToolbar::KestrovaToolbar(Flags flags, Actions actions, QWidget* parent)
    : QWidget(parent), m_flags(flags), m_actions(std::move(actions))
{
    // The constructor must pass `run` the address of the `m_actions` member, not of the `actions`
    // parameter, which has been moved from and ends with the constructor.
    m_leading = new QWidget();
    auto* leading = new QHBoxLayout(m_leading);
    leading->setContentsMargins(0, 0, 0, 0);
    leading->setSpacing(6);
    // Starts with empty content; the items arrive later through `setMenuContent`.
    m_menuButton = new ShellChromeMenuButton(ShellIcon::layout, QStringLiteral("Menu"), false, {});
    m_menuButton->setObjectName(QStringLiteral("windowMenuButton"));
    leading->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    m_leftToggle = new ShellChromeButton(ShellIcon::panelLeft, QStringLiteral("Toggle terminal tabs panel"), true,
                                         false, run(&m_actions.onToggleLeftPanel));
    leading->addWidget(m_leftToggle, 0, Qt::AlignVCenter);
    // The divider between the toggle and the history buttons: 3 of room on each side.
    auto* dividerHolder = new QWidget();
    auto* dividerLayout = new QHBoxLayout(dividerHolder);
    dividerLayout->setContentsMargins(3, 0, 3, 0);
    auto* divider = new FadedDivider(ShellSurfaceDivider::Axis::vertical);
    // With the row's spacing of 6 and the holder's margin of 3, the line has 9 of room on each
    // side, so the neighbouring buttons stand 19 apart.
    divider->setFixedSize(1, 18);
    dividerLayout->addWidget(divider);
    leading->addWidget(dividerHolder, 0, Qt::AlignVCenter);
    m_back = new ShellChromeButton(ShellIcon::back, QStringLiteral("Back"), false, false, run(&m_actions.onBack));
    leading->addWidget(m_back, 0, Qt::AlignVCenter);
    m_forward =
        new ShellChromeButton(ShellIcon::forward, QStringLiteral("Forward"), false, false, run(&m_actions.onForward));
    leading->addWidget(m_forward, 0, Qt::AlignVCenter);

    m_trailing = new QWidget();
    auto* trailing = new QHBoxLayout(m_trailing);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    // No action is wired to this button here; it is reached through `updateButton`.
    m_update = new DirectUpdateToolbarButton(26, ShellTheme::accent(), ShellThemeColor::fixed(QColor(255, 149, 0)));
    trailing->addWidget(m_update, 0, Qt::AlignVCenter);
    m_search = new ShellChromeButton(ShellIcon::search, QStringLiteral("Search"), true, false, run(&m_actions.onSearch));
    trailing->addWidget(m_search, 0, Qt::AlignVCenter);
    m_rightToggle = new ShellChromeButton(ShellIcon::panelRight, QStringLiteral("Toggle workspace panel"), true, false,
                                          run(&m_actions.onToggleRightPanel));
    trailing->addWidget(m_rightToggle, 0, Qt::AlignVCenter);

    m_overlay = new ShellTitlebarOverlay(height, true, m_leading, nullptr, m_trailing, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_overlay);
    setFixedHeight(height);
    // Called directly because `setFlags` would find the flags equal to those already stored and
    // return without touching the buttons. It must come after the buttons are made, as it uses
    // four of them unchecked.
    apply();
}

void KestrovaToolbar::setMenuContent(std::function<void(QMenu*)> content)
{
    m_menuButton->setContent(std::move(content));
}

void KestrovaToolbar::setFlags(const Flags& flags)
{
    if (flags == m_flags) {
        return;
    }
    m_flags = flags;
    apply();
}

// Panel flags mark their toggles as active and leave them pressable, whereas history flags enable
// or disable Back and Forward.
void KestrovaToolbar::apply()
{
    m_leftToggle->setActive(m_flags.isLeftPanelVisible);
    m_rightToggle->setActive(m_flags.isRightPanelVisible);
    m_back->setEnabled(m_flags.canGoBack);
    m_forward->setEnabled(m_flags.canGoForward);
}

} // namespace kestrova
