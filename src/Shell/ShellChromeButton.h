#pragma once

#include "Shell/ShellIcon.h"
#include "Shell/ShellTheme.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>

class QMenu;

namespace kestrova {

// A 26 × 26 icon button of the window's chrome. The icon is drawn in the secondary label colour,
// or in the accent colour while the button is active; a rounded background appears while the
// pointer is over it (0.08) and while it is pressed (0.14); a disabled button is drawn at 0.35
// and takes no clicks. It never takes keyboard focus, and pressing it never moves the window,
// even when it sits on a window-drag surface. The action runs once per click.
class ShellChromeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 26;
    static constexpr double disabledAlpha = 0.35;
    static constexpr double hoverOpacity = 0.08;
    static constexpr double pressedOpacity = 0.14;
    static constexpr double cornerRadius = 6;

    ShellChromeButton(ShellIcon icon, const QString& help, bool isEnabled, bool isActive, std::function<void()> action,
                      QWidget* parent = nullptr);
    // The icon is `ShellIcon::named(iconName)`, or `settings` for a name it does not know.
    ShellChromeButton(const QString& iconName, const QString& help, bool isEnabled, bool isActive,
                      std::function<void()> action, QWidget* parent = nullptr);

    // Re-applies every value: enabled flag, active flag, tooltip, image and look.
    void setValues(ShellIcon icon, const QString& help, bool isEnabled, bool isActive, std::function<void()> action);

    ShellIcon chromeIcon() const { return m_icon; }
    void setChromeIcon(ShellIcon icon);
    const QString& help() const { return m_help; }
    void setHelp(const QString& help);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The image shown (none when neither the icon set nor the symbols have one).
    const std::optional<ShellTemplateImage>& image() const { return m_image; }
    bool isHovering() const { return m_isHovering; }

    // The look now: the alpha of the whole button, the icon's colour and the background's opacity.
    double viewAlpha() const;
    QColor contentTint() const;
    double backgroundOpacity() const;

    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyValues();

    ShellIcon m_icon;
    QString m_help;
    bool m_isActive = false;
    bool m_isHovering = false;
    std::function<void()> m_action;
    std::optional<ShellTemplateImage> m_image;
};

// One icon at 13 × 13 in the colour it is given: the icon set's image, else the stand-in symbol.
// Takes no clicks.
class ShellIconImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 13;

    explicit ShellIconImageView(ShellIcon icon, QWidget* parent = nullptr);

    ShellIcon icon() const { return m_icon; }
    void setIcon(ShellIcon icon);
    // The colour the icon is drawn in (a theme colour, resolved for the scheme it is drawn in).
    void setForeground(const ShellThemeColor& color);
    const ShellThemeColor& foreground() const { return m_foreground; }
    const std::optional<ShellTemplateImage>& image() const { return m_image; }

    // The image of the icon: the icon set's, else the symbol's, else none.
    static std::optional<ShellTemplateImage> imageFor(ShellIcon icon,
                                                      const ShellIconSet& iconSet = ShellIconSet::chromeIcons(),
                                                      const ShellIconSet& symbols = ShellIconSet::systemSymbols());

    QSize sizeHint() const override { return QSize(side, side); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellIcon m_icon;
    ShellThemeColor m_foreground;
    std::optional<ShellTemplateImage> m_image;
};

// A 26 × 26 icon that opens a menu when pressed. The menu's items are built by `content` when the
// button is made and whenever the content is set again. The icon is drawn in the accent colour
// while the button is active, else in the secondary label colour; a rounded background (0.08)
// shows while the pointer is over it. It never takes keyboard focus.
class ShellChromeMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    using Content = std::function<void(QMenu*)>;

    static constexpr int side = 26;

    ShellChromeMenuButton(ShellIcon icon, const QString& help, bool isActive, Content content,
                          QWidget* parent = nullptr);
    // The icon is `ShellIcon::named(iconName)`, or `settings` for a name it does not know.
    ShellChromeMenuButton(const QString& iconName, const QString& help, bool isActive, Content content,
                          QWidget* parent = nullptr);

    ShellIcon chromeIcon() const { return m_label->icon(); }
    void setChromeIcon(ShellIcon icon) { m_label->setIcon(icon); }
    QString help() const { return toolTip(); }
    void setHelp(const QString& help) { setToolTip(help); }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    // Empties the menu and builds its items again.
    void setContent(Content content);

    QMenu* menu() const { return m_menu; }
    ShellIconImageView* label() const { return m_label; }
    bool isHovering() const { return m_isHovering; }
    double backgroundOpacity() const { return m_isHovering ? 0.08 : 0.0; }

    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void openMenu();

    bool m_isActive = false;
    bool m_isHovering = false;
    Content m_content;
    QMenu* m_menu;
    ShellIconImageView* m_label;
};

} // namespace kestrova
