#pragma once

#include "Shell/ShellChromeButton.h"
#include "Shell/ShellHeaderStyle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace kestrova {

class WindowDragSurface;

// A window's toolbar bar: leading, centre and trailing content in one row on a header style's
// background. The leading content starts 8 from the left edge, or 102 when the room of the window
// buttons is kept free; the trailing content ends 18 from the right edge; the centre takes the
// rest and drags the window where its content leaves the press alone (double click zooms). With
// `showBottomHairline` and a style that shows a bottom divider, a 1-pixel line in the style's
// divider colour runs along the bottom. Text inside is 12 px medium in the secondary label colour.
class ShellToolbarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int trafficLightReserve = 94;
    static constexpr int horizontalInset = 8;
    static constexpr int trailingInset = 10;
    static constexpr int spacing = 6;

    // Takes ownership of the three views; any may be null.
    ShellToolbarView(QWidget* leading, QWidget* center, QWidget* trailing, const ShellHeaderStyle& style,
                     bool reservesTrafficLights, bool showBottomHairline, QWidget* parent = nullptr);

    QWidget* leading() const { return m_leading; }
    QWidget* center() const { return m_center; }
    QWidget* trailing() const { return m_trailing; }
    WindowDragSurface* centerDragSurface() const { return m_centerSurface; }
    ShellHeaderSurface* background() const { return m_background; }

    const ShellHeaderStyle& style() const { return m_style; }
    void setStyle(const ShellHeaderStyle& style);
    bool reservesTrafficLights() const { return m_reservesTrafficLights; }
    void setReservesTrafficLights(bool reserves);
    bool showBottomHairline() const { return m_showBottomHairline; }
    void setShowBottomHairline(bool show);
    // Whether the bottom hairline is drawn now.
    bool drawsBottomHairline() const { return m_showBottomHairline && m_style.showsBottomDivider; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyLayout();
    void applyForeground();

    ShellHeaderStyle m_style;
    bool m_reservesTrafficLights;
    bool m_showBottomHairline;
    ShellHeaderSurface* m_background;
    QHBoxLayout* m_row;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_center;
    QPointer<QWidget> m_trailing;
    WindowDragSurface* m_centerSurface;
};

// A capsule button with a symbol and a title, 26 high. Its fill is the pill colour, or the label
// colour at 0.08 while the pointer is over it, with a 0.5-pixel outline of the label colour at
// 0.08. A title too long for the room it gets is cut in the middle. Takes no keyboard focus.
class ToolbarPill : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int pillHeight = 26;
    static constexpr int horizontalPadding = 10;
    static constexpr int symbolSize = 11;
    static constexpr int spacing = 6;

    // `action` may be empty: the click then does nothing.
    ToolbarPill(const QString& systemName, const QString& title, std::function<void()> action,
                QWidget* parent = nullptr);

    const QString& systemName() const { return m_systemName; }
    QString title() const { return text(); }
    void setTitle(const QString& title);
    bool isHovering() const { return m_hovering; }
    const std::optional<ShellTemplateImage>& symbol() const { return m_symbol; }

    QColor fillColor() const;
    // The title as drawn in the current width.
    QString displayedTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    int titleRoom() const;

    QString m_systemName;
    std::function<void()> m_action;
    std::optional<ShellTemplateImage> m_symbol;
    bool m_hovering = false;
};

// The toolbar of a folder-explorer window: open folder, back and forward, a title pill and search
// on the leading side; the layout menu and the three panel toggles on the trailing side. It keeps
// no state of its own: a click only calls the owner's action, and the owner passes new flags in.
class ExplorerDomainToolbar : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    ExplorerDomainToolbar(const QString& title, Action onOpenFolder, Action onBack, Action onForward, bool canBack,
                          bool canForward, Action onToggleLeft, Action onToggleRight, Action onToggleBottom,
                          bool leftVisible, bool rightVisible, bool bottomVisible, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    bool canBack() const { return m_canBack; }
    bool canForward() const { return m_canForward; }
    void setNavigation(bool canBack, bool canForward);
    bool leftVisible() const { return m_leftVisible; }
    bool rightVisible() const { return m_rightVisible; }
    bool bottomVisible() const { return m_bottomVisible; }
    void setPanelVisibility(bool leftVisible, bool rightVisible, bool bottomVisible);

    const Action& onToggleLeft() const { return m_onToggleLeft; }
    const Action& onToggleRight() const { return m_onToggleRight; }
    const Action& onToggleBottom() const { return m_onToggleBottom; }

    ShellToolbarView* toolbar() const { return m_toolbar; }
    ShellChromeButton* openFolderButton() const { return m_openFolder; }
    ShellChromeButton* backButton() const { return m_back; }
    ShellChromeButton* forwardButton() const { return m_forward; }
    ToolbarPill* titlePill() const { return m_pill; }
    ShellChromeButton* searchButton() const { return m_search; }
    ShellChromeMenuButton* layoutMenuButton() const { return m_layoutMenu; }
    ShellChromeButton* leftToggle() const { return m_leftToggle; }
    ShellChromeButton* rightToggle() const { return m_rightToggle; }
    ShellChromeButton* bottomToggle() const { return m_bottomToggle; }

    QSize sizeHint() const override { return m_toolbar->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyPanelFlags();

    QString m_title;
    Action m_onToggleLeft;
    Action m_onToggleRight;
    Action m_onToggleBottom;
    bool m_canBack;
    bool m_canForward;
    bool m_leftVisible;
    bool m_rightVisible;
    bool m_bottomVisible;

    ShellToolbarView* m_toolbar;
    ShellChromeButton* m_openFolder;
    ShellChromeButton* m_back;
    ShellChromeButton* m_forward;
    ToolbarPill* m_pill;
    ShellChromeButton* m_search;
    ShellChromeMenuButton* m_layoutMenu;
    ShellChromeButton* m_leftToggle;
    ShellChromeButton* m_rightToggle;
    ShellChromeButton* m_bottomToggle;
};

} // namespace kestrova
