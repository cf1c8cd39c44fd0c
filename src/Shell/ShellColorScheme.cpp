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

constexpr const char* schemeProperty = "_kestrova_shellColorScheme";

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal answers Read with a variant that holds the value, sometimes wrapped once more.
std::optional<uint> unwrapPortalValue(QVariant value)
{
    for (int depth = 0; depth < 3; ++depth) {
        if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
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
    if (!ok || !(value.metaType() == QMetaType::fromType<uint>() || value.metaType() == QMetaType::fromType<int>())) {
        return std::nullopt;
    }
    return number;
}

} // namespace

namespace ShellEnvironment {

// Repaints the subtree and tells each widget that its environment changed.
void notifySubtree(QWidget* root)
{
    const QEvent::Type type = changeEventType();
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        QEvent event(type);
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
    }
}

std::optional<ShellColorScheme> preferredColorScheme(const QWidget* widget)
{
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
    const ShellColorScheme before = colorScheme(widget);
    widget->setProperty(schemeProperty, scheme.has_value() ? QVariant(scheme == ShellColorScheme::dark ? 1 : 0) : QVariant());
    if (colorScheme(widget) != before) {
        notifySubtree(widget);
    }
}

QEvent::Type changeEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace ShellEnvironment

ShellColorSchemeMonitor::ShellColorSchemeMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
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
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return;
        }
        setPortalValue(unwrapPortalValue(reply.arguments().constFirst()));
    });
}

ShellColorSchemeMonitor& ShellColorSchemeMonitor::instance()
{
    static ShellColorSchemeMonitor* monitor = [] {
        auto* created = new ShellColorSchemeMonitor(QDBusConnection::sessionBus(), QCoreApplication::instance());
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
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        recompute();
    }
    return QObject::eventFilter(watched, event);
}

void ShellColorSchemeMonitor::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) {
        return;
    }
    if (arguments.at(0).toString() == appearanceNamespace && arguments.at(1).toString() == colorSchemeKey) {
        setPortalValue(unwrapPortalValue(arguments.at(2)));
    }
}

void ShellColorSchemeMonitor::setPortalValue(std::optional<uint> value)
{
    m_portalValue = value;
    recompute();
}

void ShellColorSchemeMonitor::recompute()
{
    const ShellColorScheme next = decide(m_portalValue, QGuiApplication::palette());
    if (next != m_scheme) {
        m_scheme = next;
        emit schemeChanged(m_scheme);
    }
}

} // namespace kestrova
