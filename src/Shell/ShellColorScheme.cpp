/*
 * Decides whether each widget is drawn light or dark and tells widgets when that answer changes. A
 * lookup climbs from the widget through its parents to the nearest stored preference and falls
 * back on the process-wide monitor. The monitor combines the last portal value with the
 * application palette, and when the outcome flips its signal sends a change event through every
 * top-level window. Setting a preference, or moving a widget to a parent with another scheme,
 * sends the same event through that subtree alone. The monitor is created on first use and needs
 * an existing application object, as following desktop changes and moved widgets starts there.
 */
#include "Shell/ShellColorScheme.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QWidget>

namespace kestrova {

namespace {

// Dynamic property holding a widget's own preference: 1 is dark, any other valid value is light,
// and an absent property means the widget follows its ancestors.
constexpr const char* schemeProperty = "_kestrova_shellColorScheme";

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal answers Read with a variant that holds the value, sometimes wrapped once more.
std::optional<uint> unwrapPortalValue(QVariant value)
{
    // Each round peels one layer, and the bound keeps odd nesting from looping on. A uint 1 inside
    // two variants is bare after two rounds, and the third leaves by the break.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            // Streaming out of an argument that holds something else, such as an array or
            // structure, would not yield a variant, so such a reply counts as no value.
            if (argument.currentType() != QDBusArgument::VariantType) {
                return std::nullopt;
            }
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // The type is checked as well because toUInt also converts strings and booleans: a string "1"
    // would otherwise pass as a real setting.
    if (!ok || !(value.metaType() == QMetaType::fromType<uint>() || value.metaType() == QMetaType::fromType<int>())) {
        return std::nullopt;
    }
    return number;
}

// A widget moved into another subtree may now be drawn in another scheme: it and its descendants
// hear of it as of any other change, so views made before they were placed (a pane built for a new
// split, a field made before its panel was shown) take the colours of where they landed.
class ReparentFollower : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, so it sees the events of every object in the main thread. It
    // returns false on each path, so the widget still handles its own parent change.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ParentChange || !watched->isWidgetType()) {
            return false;
        }
        // Qt announces a coming move only for widgets with a native window, so the scheme a widget
        // was last placed in is kept on it; one never placed was in the desktop's.
        auto* widget = static_cast<QWidget*>(watched);
        const QVariant known = widget->property(placedSchemeProperty);
        const ShellColorScheme was = known.isValid() ? static_cast<ShellColorScheme>(known.toInt())
                                                     : ShellColorSchemeMonitor::instance().scheme();
        // ParentChange arrives after the move, so this lookup already climbs through the new
        // parents.
        const ShellColorScheme now = ShellEnvironment::colorScheme(widget);
        // Recorded on every move, even when nothing changed, so that the next move is compared
        // with this placement.
        widget->setProperty(placedSchemeProperty, static_cast<int>(now));
        // A widget left without a parent is recorded but not told; it hears of a difference when
        // it is next placed under a parent.
        if (now != was && widget->parentWidget() != nullptr) {
            ShellEnvironment::notifySubtree(widget);
        }
        return false;
    }

private:
    static constexpr const char* placedSchemeProperty = "kestrova.placedScheme";
};

// Lays a translucent colour over another and returns an opaque one. The bottom's own alpha is
// ignored, so it should be opaque itself. White at alpha 0.25 over black gives 0.25 in each
// channel.
QColor over(const QColor& top, const QColor& bottom)
{
    const float alpha = top.alphaF();
    return QColor::fromRgbF(top.redF() * alpha + bottom.redF() * (1 - alpha),
                            top.greenF() * alpha + bottom.greenF() * (1 - alpha),
                            top.blueF() * alpha + bottom.blueF() * (1 - alpha), 1.0f);
}

} // namespace

namespace ShellEnvironment {

QPalette schemePalette(ShellColorScheme scheme, const QPalette& base)
{
    const auto pick = [scheme](const ShellThemeColor& color) { return color.resolve(scheme); };
    const bool dark = scheme == ShellColorScheme::dark;
    const QColor window = pick(ShellTheme::raisedSurface());
    const QColor field = pick(ShellTheme::headerTint());
    const QColor button = dark ? QColor(0x2E, 0x30, 0x35) : QColor(0xE6, 0xE9, 0xEE);
    // Opaque text: the label colours laid over the surfaces they stand on.
    const QColor text = over(pick(ShellTheme::primaryText()), field);
    const QColor windowText = over(pick(ShellTheme::primaryText()), window);
    const QColor secondary = over(pick(ShellTheme::secondaryText()), field);
    const QColor line = pick(ShellTheme::divider());
    const QColor accent = pick(ShellTheme::accent());

    QPalette palette = base;
    // The three groups are filled separately so that disabled widgets get dimmer text and a
    // selection in the divider colour, while active and inactive windows look alike.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? secondary : windowText);
        palette.setColor(group, QPalette::Base, field);
        palette.setColor(group, QPalette::AlternateBase, pick(ShellTheme::canvas()));
        palette.setColor(group, QPalette::Text, disabled ? secondary : text);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? secondary : text);
        palette.setColor(group, QPalette::BrightText, dark ? Qt::white : Qt::black);
        // The bevel roles are derived from the button colour so they stay in step with it. In
        // dark, its brightest channel of 53 becomes about 69 for Light and 61 for Midlight, which
        // keeps Light brightest; in light, Light is plain white.
        palette.setColor(group, QPalette::Light, dark ? button.lighter(130) : QColor(Qt::white));
        palette.setColor(group, QPalette::Midlight, dark ? button.lighter(115) : button.lighter(105));
        palette.setColor(group, QPalette::Mid, line);
        palette.setColor(group, QPalette::Dark, dark ? line.darker(130) : line.darker(115));
        palette.setColor(group, QPalette::Shadow, dark ? QColor(Qt::black) : line.darker(160));
        palette.setColor(group, QPalette::Highlight, disabled ? line : accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::LinkVisited, accent.darker(120));
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, windowText);
    }
    return palette;
}

void applySchemePalette(QWidget* widget)
{
    if (widget == nullptr) {
        return;
    }
    // The widget's current palette is the base, so roles the scheme does not set keep their
    // present colours.
    const QPalette wanted = schemePalette(colorScheme(widget), widget->palette());
    // Setting a palette makes Qt send palette change events through the children, so an equal one
    // is skipped. The attribute test still lets the first call through when the colours already
    // match, which makes the palette the widget's own rather than merely inherited.
    if (!(wanted == widget->palette()) || !widget->testAttribute(Qt::WA_SetPalette)) {
        widget->setPalette(wanted);
    }
}

// Repaints the subtree and tells each widget that its environment changed.
void notifySubtree(QWidget* root)
{
    const QEvent::Type type = changeEventType();
    // The list is collected before any event goes out, so a handler must not delete widgets of
    // this subtree while it is being told. The root must not be null. Dialogs parented inside the
    // subtree are included.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // sendEvent delivers before it returns, so an event on the stack is enough, and each
        // widget gets a fresh one whose accepted state no earlier handler has touched.
        QEvent event(type);
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    }
}

std::optional<ShellColorScheme> preferredColorScheme(const QWidget* widget)
{
    // The climb does not stop at window borders, so a dialog takes the preference of the widget it
    // is parented to. A null widget yields no preference.
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        const QVariant value = current->property(schemeProperty);
        if (value.isValid()) {
            return value.toInt() == 1 ? ShellColorScheme::dark : ShellColorScheme::light;
        }
    }
    return std::nullopt;
}

ShellColorScheme colorScheme(const QWidget* widget)
{
    if (const auto preferred = preferredColorScheme(widget)) {
        return *preferred;
    }
    return ShellColorSchemeMonitor::instance().scheme();
}

void setPreferredColorScheme(QWidget* widget, std::optional<ShellColorScheme> scheme)
{
    if (widget == nullptr) {
        return;
    }
    // Taken before the property is written, since afterwards the old effective scheme could no
    // longer be found.
    const ShellColorScheme before = colorScheme(widget);
    // Writing an invalid QVariant removes a dynamic property, which is how nullopt hands the
    // widget back to its ancestors.
    widget->setProperty(schemeProperty, scheme.has_value() ? QVariant(scheme == ShellColorScheme::dark ? 1 : 0) : QVariant());
    // Compares effective schemes, not preferences: fixing dark on a widget already under a dark
    // ancestor stores the preference but sends nothing.
    if (colorScheme(widget) != before) {
        notifySubtree(widget);
    }
}

QEvent::Type changeEventType()
{
    // Registered once and kept, because each registration returns a different number and senders
    // and receivers must compare the same one.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace ShellEnvironment

ShellColorSchemeMonitor::ShellColorSchemeMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    // The palette alone gives a usable scheme at once; a portal answer can only correct it later.
    m_scheme = decide(std::nullopt, QGuiApplication::palette());
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    if (!m_bus.isConnected()) {
        return;
    }
    // Any sender of the portal's signal on this path counts; the slot takes the whole message, which
    // needs no argument types registered by name.
    m_bus.connect(QString(), portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    // Sent after subscribing to the signal, so a change made while the reply is on its way is not
    // missed.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // The call does not block: until the reply comes, or the 2000 millisecond limit passes,
    // scheme() keeps answering from what is known so far.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // An error, a timeout or an empty reply leaves the stored portal value untouched.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        setPortalValue(unwrapPortalValue(reply.arguments().constFirst()));
    });
}

ShellColorSchemeMonitor& ShellColorSchemeMonitor::instance()
{
    static ShellColorSchemeMonitor* monitor = [] {
        // The application owns the monitor and the monitor owns the follower, so the reference
        // returned here is valid only while that application lives.
        auto* created = new ShellColorSchemeMonitor(QDBusConnection::sessionBus(), QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(new ReparentFollower(created));
        QObject::connect(created, &ShellColorSchemeMonitor::schemeChanged, created, [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                ShellEnvironment::notifySubtree(window);
            }
        });
        return created;
    }();
    return *monitor;
}

ShellColorScheme ShellColorSchemeMonitor::decide(std::optional<uint> portalValue, const QPalette& palette)
{
    // An empty optional equals neither number and so reaches the palette test, as does 0. There a
    // window lightness of 127 is dark and 128 is light.
    if (portalValue == 1u) {
        return ShellColorScheme::dark;
    }
    if (portalValue == 2u) {
        return ShellColorScheme::light;
    }
    return palette.color(QPalette::Window).lightness() < 128 ? ShellColorScheme::dark : ShellColorScheme::light;
}

bool ShellColorSchemeMonitor::eventFilter(QObject* watched, QEvent* event)
{
    // As an application-wide filter it is shown other objects' events too; the test on the watched
    // object makes one palette change cause one recompute.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        recompute();
    }
    return QObject::eventFilter(watched, event);
}

void ShellColorSchemeMonitor::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal carries namespace, key and value; a message of another shape is dropped before
    // its arguments are indexed.
    if (arguments.size() != 3) {
        return;
    }
    if (arguments.at(0).toString() == appearanceNamespace && arguments.at(1).toString() == colorSchemeKey) {
        setPortalValue(unwrapPortalValue(arguments.at(2)));
    }
}

void ShellColorSchemeMonitor::setPortalValue(std::optional<uint> value)
{
    // Kept even when the scheme stays the same, because a later palette change decides again with
    // it. Going from 1 to 0 hands the choice back to the palette.
    m_portalValue = value;
    recompute();
}

void ShellColorSchemeMonitor::recompute()
{
    const ShellColorScheme next = decide(m_portalValue, QGuiApplication::palette());
    if (next != m_scheme) {
        // Stored before the signal goes out, because the widgets told by it look the scheme up
        // again and must find the new one.
        m_scheme = next;
        emit schemeChanged(m_scheme);
    }
}

} // namespace kestrova
