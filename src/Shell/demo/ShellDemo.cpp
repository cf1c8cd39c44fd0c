// A window with the shell's chrome, header row and panels around placeholder content, for trying
// the shell by hand and for screenshots.
//
//   kestrova-shell-demo [--light | --dark] [--solid] [--hide-left] [--hide-right] [--hide-bottom]
//
// Keys: Ctrl+Shift+L / R / B toggle the left, right and bottom panels; Ctrl+Shift+P toggles a
// floating panel; Ctrl+Shift+T cycles the theme mode.

#include "Shell/FloatingGlassPanel.h"
#include "Shell/ShellAppearance.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellLayoutHost.h"
#include "Shell/ShellWindowHeaderRow.h"
#include "Shell/ShellWindowRoot.h"

#include <QMainWindow>
#include "Shell/WindowDragSurface.h"
#include "ShellDomain/ShellLayoutService.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

using namespace kestrova;

namespace {

// Text in the theme's label colours; it takes no clicks.
class Caption : public QWidget {
public:
    // Mouse events pass to whatever lies beneath. That matters where a caption covers other
    // widgets: in the header the press reaches the drag surface, and in the floating panel the
    // text field under the caption can still be clicked.
    Caption(QString text, QString detail, Qt::Alignment alignment)
        : m_text(std::move(text)), m_detail(std::move(detail)), m_alignment(alignment)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont font = painter.font();
        // An empty detail selects the one-line style, 12 pixels in the secondary colour, as in the
        // header. With a detail the main text grows to 15 pixels in the primary colour.
        font.setPixelSize(m_detail.isEmpty() ? 12 : 15);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(m_detail.isEmpty() ? ShellTheme::secondaryText().resolve(this) : ShellTheme::primaryText().resolve(this));
        painter.drawText(rect(), m_alignment, m_text);
        if (!m_detail.isEmpty()) {
            font.setPixelSize(12);
            font.setWeight(QFont::Normal);
            painter.setFont(font);
            painter.setPen(ShellTheme::secondaryText().resolve(this));
            // Moving only the top edge down by 40 shifts centred text by half of that. In a
            // caption 200 high, the main text is centred at 100 and the detail at 120.
            painter.drawText(rect().adjusted(0, 40, 0, 0), m_alignment, m_detail);
        }
    }

private:
    QString m_text;
    QString m_detail;
    Qt::Alignment m_alignment;
};

// A coloured wash, lighter in the light scheme.
class Wash : public QWidget {
public:
    explicit Wash(QColor color) : m_color(color) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor color = m_color;
        // This replaces the alpha of the given colour, so callers choose the hue alone. The scheme
        // is looked up on each paint and never stored.
        color.setAlphaF(ShellEnvironment::colorScheme(this) == ShellColorScheme::dark ? 0.20f : 0.14f);
        QPainter(this).fillRect(rect(), color);
    }

private:
    QColor m_color;
};

// A panel stand-in: a glass surface, a coloured wash over it and a caption with its size.
class Placeholder : public QWidget {
public:
    Placeholder(QString caption, QColor wash, ShellGlassSurface::Tone tone = ShellGlassSurface::Tone::panel)
        : m_captionText(std::move(caption))
    {
        // The list order is the stacking order, glass first and wash over it. Wash takes no parent
        // in its constructor, so it gets one on the next line; that also makes the placeholder its
        // owner.
        m_layers << new ShellGlassSurface(tone, this) << new Wash(wash);
        m_layers.last()->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // A caption's text is fixed when it is built, so a new size needs a new caption. On the
        // first resize the pointer is null and the delete does nothing.
        delete m_caption;
        m_caption = new Caption(m_captionText, QStringLiteral("%1 × %2").arg(width()).arg(height()), Qt::AlignCenter);
        m_caption->setParent(this);
        // A widget is hidden after setParent, and a child added to a visible parent does not
        // appear by itself.
        m_caption->show();
        for (QWidget* layer : m_layers) {
            layer->setGeometry(rect());
        }
        // The newest child is on top, so the caption covers the whole placeholder, including
        // children laid out in it. It can do so because it lets the mouse through.
        m_caption->setGeometry(rect());
    }

private:
    QString m_captionText;
    QList<QWidget*> m_layers;
    QWidget* m_caption = nullptr;
};

// A header segment's content: a caption over empty chrome that moves the window.
QWidget* headerContent(const QString& caption, int leadingInset)
{
    // The inset is added to a fixed margin of 12: the first header segment passes 84 and its text
    // starts at 96, while the others pass 0 and start at 12.
    auto* surface = new WindowDragSurface(true);
    auto* layout = new QHBoxLayout(surface);
    layout->setContentsMargins(leadingInset + 12, 0, 12, 0);
    layout->addWidget(new Caption(caption, QString(), Qt::AlignVCenter | Qt::AlignLeft));
    return surface;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    const QStringList arguments = QApplication::arguments();

    // The demo's current layout state. The switches are applied before the header and the host are
    // built from it, so both start out with the same panels.
    ShellLayoutState layout;
    layout.leftPanel.isVisible = !arguments.contains(QStringLiteral("--hide-left"));
    layout.rightPanel.isVisible = !arguments.contains(QStringLiteral("--hide-right"));
    layout.rightPanel.width = 300;
    layout.bottomPanel.isVisible = !arguments.contains(QStringLiteral("--hide-bottom"));
    ShellLayoutService service;

    auto* content = new QWidget;
    // A child of the content but not an item of its column layout, which would otherwise give it a
    // row of its own. The resize watcher below sizes it.
    auto* background = new ShellGlassSurface(ShellGlassSurface::Tone::window, content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new ShellWindowHeaderRow(
        layout, ShellHeaderStyle::sidebar(), ShellHeaderStyle::titlebar(), ShellHeaderStyle::panel(),
        [] { return headerContent(QStringLiteral("Workspaces"), 84); },
        [] { return headerContent(QStringLiteral("Kestrova"), 0); },
        [] { return headerContent(QStringLiteral("Files · Search · Git"), 0); });
    auto* host = new ShellLayoutHost(
        layout, [] { return new Placeholder(QStringLiteral("Left panel"), QColor(70, 120, 230)); },
        [] { return new Placeholder(QStringLiteral("Right panel"), QColor(60, 180, 110)); },
        [] { return new Placeholder(QStringLiteral("Bottom panel"), QColor(230, 150, 40)); },
        [] { return new Placeholder(QStringLiteral("Content"), QColor(170, 90, 200), ShellGlassSurface::Tone::terminal); });
    column->addWidget(header);
    column->addWidget(host, 1);

    QMainWindow root;
    root.setCentralWidget(new ShellWindowRoot(QSize(920, 560), content));
    background->lower();
    auto fillBackground = [background, content] { background->setGeometry(content->rect()); };
    // The window background follows the content's size.
    class ResizeWatcher : public QObject {
    public:
        // The watcher is a child of the widget it watches and is deleted with it. It declares no
        // signals or slots, so this local class needs no Q_OBJECT macro.
        ResizeWatcher(QWidget* watched, std::function<void()> onResize) : QObject(watched), m_onResize(std::move(onResize))
        {
            watched->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The widget already has its new geometry when this event arrives, so the callback can
            // read the content's rect.
            if (event->type() == QEvent::Resize) {
                m_onResize();
            }
            // The watcher only looks on: returning true would keep the event from the content.
            return false;
        }

    private:
        std::function<void()> m_onResize;
    };
    new ResizeWatcher(content, fillBackground);

    if (arguments.contains(QStringLiteral("--solid"))) {
        ShellEnvironment::setAppearance(&root, ShellAppearance::solid());
    }
    // Dark wins when both switches are given, and the system mode applies when neither is.
    ShellThemeMode mode = arguments.contains(QStringLiteral("--dark"))    ? ShellThemeMode::dark
                          : arguments.contains(QStringLiteral("--light")) ? ShellThemeMode::light
                                                                          : ShellThemeMode::system;
    ShellEnvironment::setThemeMode(&root, mode);

    // The demo's store: applies each command through the service and shows the result.
    auto apply = [&](const ShellLayoutCommand& command) {
        // The command works on a copy, so the result can be compared with the current state. A
        // command that changes nothing leaves the host and the header alone.
        ShellLayoutState next = layout;
        service.apply(command, next);
        if (next == layout) {
            return;
        }
        // The state is stored before the widgets hear of it, so a command that arrives from then
        // on starts from the new layout.
        layout = next;
        host->setLayoutState(layout);
        // The header row slides with the panels below it.
        header->setLayoutState(layout, true);
    };
    // The connection copies the lambda, but that copy still refers to main's local variables. They
    // stay alive for as long as the event loop runs.
    QObject::connect(host, &ShellLayoutHost::layoutCommandRequested, host, apply);
    // Each shortcut belongs to the window, which deletes it, and it works while that window is
    // active. It goes through the same function as the host's own requests.
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+L")), &root), &QShortcut::activated,
                     [&] { apply(ShellLayoutCommand::toggleLeftPanel()); });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")), &root), &QShortcut::activated,
                     [&] { apply(ShellLayoutCommand::toggleRightPanel()); });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+B")), &root), &QShortcut::activated,
                     [&] { apply(ShellLayoutCommand::toggleBottomPanel()); });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), &root), &QShortcut::activated, [&] {
        // The cycle is system, light, dark and back to system, so a start with --dark goes to
        // system on the first press.
        mode = mode == ShellThemeMode::system ? ShellThemeMode::light
               : mode == ShellThemeMode::light ? ShellThemeMode::dark
                                               : ShellThemeMode::system;
        ShellEnvironment::setThemeMode(&root, mode);
    });

    // The builder captures the mode by reference and so uses the one in force when it runs. It
    // sets the mode on the view itself because the view is created without a parent to take one
    // from.
    FloatingGlassPanelController floating(QSize(420, 64), [&] {
        auto* view = new Placeholder(QString(), QColor(90, 140, 240), ShellGlassSurface::Tone::window);
        ShellEnvironment::setThemeMode(view, mode);
        auto* layoutBox = new QVBoxLayout(view);
        layoutBox->setContentsMargins(14, 14, 14, 14);
        auto* field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Type here"));
        layoutBox->addWidget(field);
        return view;
    });
    QObject::connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")), &root), &QShortcut::activated, [&] {
        // Half of the panel's 420 by 64 is 210 by 32, so the two centres meet. With the window at
        // (0, 0) and 1280 by 800, its centre is (639, 399) and the panel goes to (429, 367).
        floating.window()->move(root.geometry().center() - QPoint(210, 32));
        floating.toggle();
    });

    root.resize(1280, 800);
    root.show();
    root.activateWindow();
    return QApplication::exec();
}
