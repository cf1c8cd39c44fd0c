#pragma once

#include "CommandPalette/CommandPaletteStore.h"
#include "CommandPalette/CommandPaletteView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace kestrova {

// The dimming behind the open palette, over the whole overlay, with the panel's shadow. A click on it
// dismisses the palette; while the palette closes it lets clicks through to the content.
class CommandPaletteBackdrop : public QWidget {
    Q_OBJECT
public:
    CommandPaletteBackdrop(CommandPaletteStore* store, QWidget* parent = nullptr);

    // 0 to 1: how far the dimming and the shadow have faded in.
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Where the panel stands, for its shadow; an empty rectangle casts none.
    void setPanelRect(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<CommandPaletteStore> m_store;
    double m_opacity = 0;
    QRect m_panelRect;
};

// Hosts the window's content and lays the palette over it. The content, built once, fills the
// overlay. While the store's palette is presented, the backdrop covers everything and a palette panel
// stands 72 pixels below the top, centred; each presentation builds a fresh panel, which takes the
// keyboard focus (given back to where it was when the palette closes). Opening fades and grows the
// panel in; closing fades it out, after which it is destroyed. The overlay holds no palette state: it
// follows `isPresented` of the store's state.
class CommandPaletteOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelTopPadding = 72;
    // The presentation's fade, close to a spring with a response of 0.24 s and little overshoot.
    static constexpr int transitionMilliseconds = 240;
    static constexpr double insertionScale = 0.98;

    CommandPaletteOverlay(CommandPaletteStore* store, const std::function<QWidget*()>& makeContent,
                          QWidget* parent = nullptr);
    ~CommandPaletteOverlay() override;

    CommandPaletteStore* store() const { return m_store; }
    QWidget* content() const { return m_content; }
    CommandPaletteBackdrop* backdrop() const { return m_backdrop; }
    // The panel of the current presentation; none while the palette is closed (a panel still fading
    // out no longer counts).
    CommandPaletteView* paletteView() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void present();
    void remove();
    void place();
    void applyProgress(double progress);
    void finishTransition();

    QPointer<CommandPaletteStore> m_store;
    QWidget* m_content;
    CommandPaletteBackdrop* m_backdrop;
    QPointer<CommandPaletteView> m_panel;
    QPointer<CommandPaletteView> m_leavingPanel;
    QPointer<QWidget> m_focusBeforePresenting;
    QVariantAnimation* m_transition;
    bool m_isInserting = false;
};

} // namespace kestrova
