/*
 * Checks how the light or dark scheme is chosen: first as a plain decision over a portal value and
 * a palette, then as a preference inherited down a widget tree, then with a live monitor on D-Bus.
 * The bus tests start their own daemon and open named connections to it; in one of them a second
 * connection plays the desktop portal, answering reads and sending change signals. They are
 * skipped when no daemon address is obtained. The application palette is shared by the whole
 * process, so both bus tests set a default one again at their end.
 */
#include "Shell/ShellColorScheme.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

// Without a colour group, setColor sets the role for active, inactive and disabled alike, so the
// lightness does not depend on the window's state.
QPalette paletteWithWindow(QColor color)
{
    QPalette palette;
    palette.setColor(QPalette::Window, color);
    return palette;
}

// The desktop portal's settings interface, as far as the colour scheme goes.
class PortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The answer to a read, 1 from the start. The change signals below carry values of their own
    // and leave this one as it is.
    uint value = 1;

public slots:
    // Answers like the real portal: the value inside a variant inside the variant of the reply.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            return QDBusVariant(QVariant());
        }
        // The returned QDBusVariant is the outer variant and holds another one around the uint, so
        // 1 travels as a variant of a variant of 1.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }
};

// A private message bus for one test.
class PrivateBus {
public:
    // A daemon that does not start leaves the address empty, which isRunning reports; callers must
    // ask before they connect.
    PrivateBus()
    {
        // With --nofork the daemon stays the direct child that the destructor kills, and
        // --print-address writes the address to the output read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000)) {
            return;
        }
        waitUntil([&] { return m_daemon.canReadLine(); }, std::chrono::milliseconds(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. Dropping the names lets a later bus
        // reuse one and get a new connection rather than the one to the dead daemon.
        for (const QString& name : m_names) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    bool isRunning() const { return !m_address.isEmpty(); }

    QDBusConnection connect(const QString& name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Sends what a portal sends on a change: namespace, key and value. The value sits in a single
// variant here, one level less than in the reply of Read.
void emitSettingChanged(QDBusConnection& bus, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    // This does not wait for the receiver, so callers have to wait until the monitor's portalValue
    // shows the new number.
    bus.send(signal);
}

} // namespace

TEST(ShellColorSchemeTest, PortalPreferenceThenPaletteLightness)
{
    const QPalette light = paletteWithWindow(QColor(0xEF, 0xEF, 0xEF));
    const QPalette dark = paletteWithWindow(QColor(0x30, 0x30, 0x30));
    struct Row {
        std::optional<uint> portal;
        const QPalette* palette;
        ShellColorScheme expected;
    };
    // 1 and 2 overrule a palette of the opposite lightness. 0, no value at all and the unknown 7
    // leave the choice to the palette.
    const Row rows[] = {
        {1u, &light, ShellColorScheme::dark},   {2u, &dark, ShellColorScheme::light},
        {0u, &dark, ShellColorScheme::dark},    {0u, &light, ShellColorScheme::light},
        {std::nullopt, &dark, ShellColorScheme::dark}, {7u, &light, ShellColorScheme::light},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ShellColorSchemeMonitor::decide(row.portal, *row.palette), row.expected)
            << (row.portal ? int(*row.portal) : -1);
    }
}

TEST(ShellColorSchemeUiTest, PreferenceFlowsDownTheWidgetTree)
{
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* leaf = new QWidget(panel);
    ShellEnvironment::setPreferredColorScheme(&window, ShellColorScheme::dark);
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorScheme::dark);
    // The nearest preference up the tree wins: the leaf turns light through its panel while the
    // window stays dark. Clearing the panel's preference brings the window's back to the leaf.
    ShellEnvironment::setPreferredColorScheme(panel, ShellColorScheme::light);
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorScheme::light);
    EXPECT_EQ(ShellEnvironment::colorScheme(&window), ShellColorScheme::dark);
    ShellEnvironment::setPreferredColorScheme(panel, std::nullopt);
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorScheme::dark);
    // Without any preference the desktop's scheme applies.
    ShellEnvironment::setPreferredColorScheme(&window, std::nullopt);
    // Compared with the shared monitor's scheme instead of a fixed one, because the result depends
    // on the desktop the test runs on.
    EXPECT_EQ(ShellEnvironment::colorScheme(leaf), ShellColorSchemeMonitor::instance().scheme());
    EXPECT_EQ(ShellTheme::divider().resolve(leaf),
              ShellTheme::divider().resolve(ShellColorSchemeMonitor::instance().scheme()));
}

TEST(ShellColorSchemeIntegrationTest, FollowsTheDesktopPortal)
{
    PrivateBus bus;
    if (!bus.isRunning()) {
        GTEST_SKIP() << "dbus-daemon is not available";
    }
    QDBusConnection portalSide = bus.connect(QStringLiteral("portal"));
    PortalSettings settings;
    // The service and its object are registered before the monitor exists, so its first read finds
    // someone to answer.
    ASSERT_TRUE(portalSide.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(portalSide.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                                          QDBusConnection::ExportAllSlots));

    QApplication::setPalette(paletteWithWindow(QColor(0xEF, 0xEF, 0xEF)));
    ShellColorSchemeMonitor monitor(bus.connect(QStringLiteral("application")));
    QList<ShellColorScheme> changes;
    // The list checked at the end starts with the change to dark, so this connection has to be
    // made before the portal's first answer is handled in the wait below.
    QObject::connect(&monitor, &ShellColorSchemeMonitor::schemeChanged, [&](ShellColorScheme scheme) { changes << scheme; });

    // The portal prefers dark: the light palette is overruled.
    ASSERT_TRUE(waitUntil([&] { return monitor.portalValue() == 1u; }));
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::dark);

    // The settings object still holds 1, so a 2 in the monitor can only have come from the signal.
    emitSettingChanged(portalSide, 2);
    ASSERT_TRUE(waitUntil([&] { return monitor.portalValue() == 2u; }));
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::light);

    // No preference: the palette decides, and a palette change is followed.
    emitSettingChanged(portalSide, 0);
    ASSERT_TRUE(waitUntil([&] { return monitor.portalValue() == 0u; }));
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::light);
    // Checked without a wait: the monitor has to follow the palette, and report the change, before
    // setPalette returns.
    QApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20)));
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::dark);
    // Dark from the first read, light from the signal with 2, dark from the palette. The step from
    // 2 to 0 over a light palette kept the scheme light and so adds no entry.
    EXPECT_EQ(changes, (QList<ShellColorScheme>{ShellColorScheme::dark, ShellColorScheme::light, ShellColorScheme::dark}));
    QApplication::setPalette(QPalette());
}

TEST(ShellColorSchemeIntegrationTest, WithoutAPortalThePaletteDecides)
{
    PrivateBus bus;
    if (!bus.isRunning()) {
        GTEST_SKIP() << "dbus-daemon is not available";
    }
    QApplication::setPalette(paletteWithWindow(QColor(0x22, 0x22, 0x22)));
    // Nothing on this bus owns the portal's name, so the read has no one to answer it and the dark
    // palette must hold from the start.
    ShellColorSchemeMonitor monitor(bus.connect(QStringLiteral("lonely")));
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::dark);
    // The failed read leaves no portal value behind.
    kestrova::testing::processEvents(std::chrono::milliseconds(200));
    EXPECT_FALSE(monitor.portalValue().has_value());
    EXPECT_EQ(monitor.scheme(), ShellColorScheme::dark);
    QApplication::setPalette(QPalette());
}

#include "ShellColorSchemeIntegrationTests.moc"
