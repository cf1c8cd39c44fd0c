// The chrome controls on one window: the explorer toolbar, every look of a chrome button, a title
// bar overlay and split views, for trying them by hand and for screenshots.
//
//   kestrova-shell-controls-demo [--light | --dark]

#include "Shell/ShellAppearance.h"
#include "Shell/ShellChromeButton.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellSplitView.h"
#include "Shell/ShellTitlebarOverlay.h"
#include "Shell/ShellToolbarView.h"
#include "Shell/ShellWindowRoot.h"

#include <QMainWindow>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

// A pane stand-in: a terminal-toned glass surface with a caption.
class Pane : public QWidget {
public:
    // The caption is fixed for the pane's life, while the size printed under it is read afresh on
    // each paint.
    explicit Pane(QString caption) : m_caption(std::move(caption)) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const auto layers =
            ShellGlassSurface::layers(ShellGlassSurface::Tone::terminal, ShellEnvironment::colorScheme(this),
                                      ShellEnvironment::appearance(this), ShellTheme::accent().resolve(this));
        // The overlay colour is painted only when it is fully opaque. At any lower alpha the
        // canvas colour replaces it; the two are not blended.
        painter.fillRect(rect(), layers.overlay.alpha() == 255 ? layers.overlay : ShellTheme::canvas().resolve(this));
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(ShellTheme::secondaryText().resolve(this));
        // Arguments fill the lowest numbered marker first, so the caption takes %1 and the width
        // and height follow. A caption must hold no marker such as %2 itself, or a later argument
        // would land inside it.
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1\n%2 × %3").arg(m_caption).arg(width()).arg(height()));
    }

private:
    QString m_caption;
};

// The window's content: a window-toned glass surface behind whatever it lays out.
class Backdrop : public QWidget {
public:
    // The surface is a child of the backdrop, which therefore deletes it, but it is in no layout.
    // Its size comes from resizeEvent alone.
    Backdrop() : m_surface(new ShellGlassSurface(ShellGlassSurface::Tone::window, this)) { }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_surface->setGeometry(rect());
        // Everything the layout adds is a sibling of the surface, so the surface has to stay
        // lowest in the stack or it would cover the controls.
        m_surface->lower();
    }

private:
    ShellGlassSurface* m_surface;
};

// The label starts without a parent; the layout that takes it gives it one, and with that an
// owner.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
    return label;
}

// Sends the enter event straight to the widget, without moving the real pointer. The local centre
// is passed for the window and screen positions too, since the event is there to start the hover
// look and not to report a place. sendEvent returns after the event is handled, so the event can
// live on the stack.
void forceHover(QWidget* widget)
{
    const QPointF centre(widget->rect().center());
    QEnterEvent enter(centre, centre, centre);
    QApplication::sendEvent(widget, &enter);
}

// One column: a control above its caption.
QWidget* sample(QWidget* control, const QString& text)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    // The alignment keeps the control at its own width, centred over the caption, where an
    // unaligned item would be offered the whole column.
    layout->addWidget(control, 0, Qt::AlignHCenter);
    layout->addWidget(caption(text));
    return column;
}

} // namespace

// Builds the widgets first, then hands them all to the window, and forces the hover and pressed
// looks last, from the event loop.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();

    auto* content = new Backdrop;
    // With both switches given, dark wins. With neither, no mode is set on the content.
    if (arguments.contains(QStringLiteral("--dark"))) {
        ShellEnvironment::setThemeMode(content, ShellThemeMode::dark);
    } else if (arguments.contains(QStringLiteral("--light"))) {
        ShellEnvironment::setThemeMode(content, ShellThemeMode::light);
    }
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ExplorerDomainToolbar* toolbar = nullptr;
    // The toolbar's callbacks must exist before the toolbar does, yet they have to call it. They
    // share this function, which is empty until it is filled in after the constructor returns;
    // calling it earlier would throw. It copies the toolbar pointer, so it can only be assigned
    // once that pointer is set.
    const auto refresh = std::make_shared<std::function<void()>>();
    struct Flags {
        bool left = true;
        bool right = false;
        bool bottom = true;
    };
    // Shared, so that the three toggles and the refresh function work on one set of flags however
    // often the lambdas are copied. The toolbar starts from the same values: the first click on
    // the bottom toggle turns true into false and passes (true, false, false) on to
    // setPanelVisibility.
    auto flags = std::make_shared<Flags>();
    toolbar = new ExplorerDomainToolbar(
        QStringLiteral("kestrova — a folder with a rather long name to show the cut"), [] { }, [] { }, [] { }, false,
        true, [=] { flags->left = !flags->left; (*refresh)(); }, [=] { flags->right = !flags->right; (*refresh)(); },
        [=] { flags->bottom = !flags->bottom; (*refresh)(); }, flags->left, flags->right, flags->bottom);
    *refresh = [=] { toolbar->setPanelVisibility(flags->left, flags->right, flags->bottom); };
    column->addWidget(toolbar);

    // Every look of a chrome button.
    auto* states = new QWidget;
    auto* stateRow = new QHBoxLayout(states);
    stateRow->setContentsMargins(102, 8, 8, 8);
    stateRow->setSpacing(4);
    // The two flags are easy to swap: enabled comes first, active second. The action is empty, so
    // a click shows only the look.
    const auto button = [](ShellIcon icon, bool enabled, bool active) {
        return new ShellChromeButton(icon, QStringLiteral("sample"), enabled, active, [] { });
    };
    // These samples are kept in variables because their looks are applied after the window is
    // shown; the plain ones are created in place.
    ShellChromeButton* hovered = button(ShellIcon::search, true, false);
    ShellChromeButton* pressed = button(ShellIcon::settings, true, false);
    ShellChromeButton* activeHovered = button(ShellIcon::panelRight, true, true);
    ShellChromeButton* disabledHovered = button(ShellIcon::forward, false, false);
    auto* menuHovered = new ShellChromeMenuButton(ShellIcon::layout, QStringLiteral("Layout"), false,
                                                  [](QMenu* menu) { menu->addAction(QStringLiteral("Item")); });
    stateRow->addWidget(sample(button(ShellIcon::folder, true, false), QStringLiteral("rest")));
    stateRow->addWidget(sample(hovered, QStringLiteral("hover")));
    stateRow->addWidget(sample(pressed, QStringLiteral("pressed")));
    stateRow->addWidget(sample(button(ShellIcon::panelLeft, true, true), QStringLiteral("active")));
    stateRow->addWidget(sample(activeHovered, QStringLiteral("active+hover")));
    stateRow->addWidget(sample(button(ShellIcon::back, false, false), QStringLiteral("disabled")));
    stateRow->addWidget(sample(disabledHovered, QStringLiteral("disabled+hover")));
    stateRow->addWidget(sample(button(ShellIcon::splitDown, true, false), QStringLiteral("rows-2")));
    stateRow->addWidget(sample(button(ShellIcon::splitRight, true, false), QStringLiteral("columns-2")));
    stateRow->addWidget(sample(menuHovered, QStringLiteral("menu+hover")));
    stateRow->addWidget(sample(new ShellChromeMenuButton(ShellIcon::layout, QStringLiteral("Layout"), true, nullptr),
                               QStringLiteral("menu active")));
    auto* pill = new ToolbarPill(QStringLiteral("square.grid.2x2"), QStringLiteral("hovered pill"), nullptr);
    stateRow->addWidget(sample(pill, QStringLiteral("pill+hover")));
    stateRow->addStretch(1);
    column->addWidget(states);

    // A title bar overlay with content on all three sides.
    auto* overlayCenter = new QLabel(QStringLiteral("Centre title of the overlay"));
    overlayCenter->setAlignment(Qt::AlignCenter);
    auto* overlay = new ShellTitlebarOverlay(
        36, true, new ShellChromeButton(ShellIcon::panelLeft, QStringLiteral("Left"), true, true, [] { }), overlayCenter,
        new ShellChromeButton(ShellIcon::settings, QStringLiteral("Settings"), true, false, [] { }));
    column->addWidget(overlay);

    // Split views: a side-by-side split whose trailing pane is split again top and bottom.
    auto* inner = new ShellSplitView(ShellSplitView::Axis::vertical, 80, 80, 0.6, new Pane(QStringLiteral("top")),
                                     new Pane(QStringLiteral("bottom")));
    auto* split = new ShellSplitView(ShellSplitView::Axis::horizontal, 200, 300, 0.35,
                                     new Pane(QStringLiteral("leading (min 200)")), inner);
    // This is the only row with a stretch factor, so spare height goes to the split views and the
    // rows above keep theirs.
    column->addWidget(split, 1);

    // Declared after the application object and so destroyed before it, as Qt needs for widgets.
    // The window owns the whole tree through its central widget.
    QMainWindow root;
    root.setCentralWidget(new ShellWindowRoot(QSize(920, 560), content));
    root.resize(1000, 620);
    root.show();

    // Put the sample buttons in their looks once they are on screen.
    QMetaObject::invokeMethod(
        &app,
        [=] {
            // The casts give the braced list one element type; without them the mixed pointer
            // types would not compile. The queued call runs once the event loop has started, and
            // it holds copies of the pointers.
            for (QWidget* widget : {static_cast<QWidget*>(hovered), static_cast<QWidget*>(activeHovered),
                                    static_cast<QWidget*>(disabledHovered), static_cast<QWidget*>(menuHovered),
                                    static_cast<QWidget*>(pill)}) {
                forceHover(widget);
            }
            // No release follows this, so the pressed look stays for a screenshot.
            pressed->setDown(true);
        },
        Qt::QueuedConnection);
    return app.exec();
}
