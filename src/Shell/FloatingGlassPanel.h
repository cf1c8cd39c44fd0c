#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace kestrova {

// A border-less tool window that floats above ordinary windows. It draws nothing itself: where
// the desktop composites windows it is fully transparent, so its content paints every pixel. It
// can take keyboard focus; it never becomes the application's main window.
class FloatingGlassPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingGlassPanel(const QRect& contentRect);

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return false; }
};

// Owns one floating panel filled with a content widget, and shows, hides or toggles it.
class FloatingGlassPanelController {
public:
    // The panel is placed at the origin with the given size and is not shown. The builder is
    // called once.
    FloatingGlassPanelController(QSize size, const std::function<QWidget*()>& content);
    ~FloatingGlassPanelController();

    FloatingGlassPanelController(const FloatingGlassPanelController&) = delete;
    FloatingGlassPanelController& operator=(const FloatingGlassPanelController&) = delete;

    FloatingGlassPanel* window() const { return m_window.get(); }
    QWidget* hostingView() const { return m_hostingView; }

    // Brings the panel to the front and gives it keyboard focus.
    void show();
    void hide();
    void toggle();

private:
    std::unique_ptr<FloatingGlassPanel> m_window;
    QPointer<QWidget> m_hostingView;
};

} // namespace kestrova
