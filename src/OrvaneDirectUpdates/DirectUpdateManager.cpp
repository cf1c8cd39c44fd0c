/*
 * Connects the updater to the toolbar button: install requests come in through the notification
 * center, and the updater's findings go out as status notifications. start() builds the driver and
 * the updater, then subscribes to requests and schedules one delayed probe. Checks are refused
 * before start() and while a session is running. The last version found is remembered, so later
 * statuses can name it even if their source does not.
 */
#include "OrvaneDirectUpdates/DirectUpdateManager.h"

#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"
#include "OrvaneDirectUpdateUI/DirectUpdateNotificationKey.h"

#include <QPointer>
#include <QTimer>

namespace kestrova {

DirectUpdateManager& DirectUpdateManager::shared()
{
    // Created on first use and never deleted, so its destructor does not run during program exit.
    static auto* manager = new DirectUpdateManager(DirectUpdaterConfiguration::fromBuild());
    return *manager;
}

DirectUpdateManager::DirectUpdateManager(DirectUpdaterConfiguration configuration,
                                         std::chrono::milliseconds probeDelay, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_probeDelay(probeDelay)
{
}

DirectUpdateManager::~DirectUpdateManager()
{
    // The updater may still call into the driver while it goes; the driver stays until then.
    m_updater.reset();
}

void DirectUpdateManager::start()
{
    // Also makes a second call do nothing after a failed start, since the updater is stored before
    // it is started.
    if (m_updater) {
        return;
    }
    auto driver = std::make_unique<SilentUpdateUserDriver>();
    auto updater = std::make_unique<DirectUpdater>(m_configuration, driver.get(), this);
    m_userDriver = std::move(driver);
    m_updater = std::move(updater);
    // Set before the updater starts, so that anything the driver reports during the start already
    // has a receiver.
    m_userDriver->setDelegate(this);

    QString error;
    if (!m_updater->start(&error)) {
        postFailure(error);
        return;
    }
    // The queued connection runs the check from the event loop, after the click that posted the
    // request has been fully handled.
    m_installObserver = connect(
        &DirectUpdateNotificationCenter::instance(), &DirectUpdateNotificationCenter::installRequested, this,
        [self = QPointer<DirectUpdateManager>(this)] {
            if (self) {
                self->checkAndInstall();
            }
        },
        Qt::QueuedConnection);
    // Without a feed there is nothing to look at, and a probe would only spin the button.
    if (m_updater->hasFeed()) {
        m_probeScheduled = true;
        QTimer::singleShot(m_probeDelay, this, [self = QPointer<DirectUpdateManager>(this)] {
            if (self) {
                self->probeForUpdate();
            }
        });
    }
}

void DirectUpdateManager::checkAndInstall()
{
    if (!m_updater || m_updater->sessionInProgress()) {
        return;
    }
    // Posted before the check begins, so that a result reported during the call is not overwritten
    // by "checking".
    DirectUpdateNotificationCenter::instance().postStatus(
        {{QString::fromLatin1(DirectUpdateNotificationKey::state), QStringLiteral("checking")}});
    m_updater->checkForUpdates();
}

void DirectUpdateManager::probeForUpdate()
{
    if (!m_updater || m_updater->sessionInProgress()) {
        return;
    }
    DirectUpdateNotificationCenter::instance().postStatus(
        {{QString::fromLatin1(DirectUpdateNotificationKey::state), QStringLiteral("checking")}});
    m_updater->checkForUpdateInformation();
}

void DirectUpdateManager::didFindValidUpdate(DirectUpdater&, const DirectUpdateItem& item)
{
    m_lastVersion = item.displayVersion;
    postProgress(QStringLiteral("available"), m_lastVersion, std::nullopt);
}

void DirectUpdateManager::didNotFindUpdate(DirectUpdater&)
{
    // Posts idle without a version, which hides the button; the remembered version itself is kept.
    DirectUpdateNotificationCenter::instance().postStatus(
        {{QString::fromLatin1(DirectUpdateNotificationKey::state), QStringLiteral("idle")}});
}

void DirectUpdateManager::postStatus(const QString& state)
{
    postProgress(state, m_lastVersion, std::nullopt);
}

void DirectUpdateManager::postFailure(const QString& message)
{
    QVariantMap userInfo{{QString::fromLatin1(DirectUpdateNotificationKey::state), QStringLiteral("failed")}};
    if (m_lastVersion) {
        userInfo.insert(QString::fromLatin1(DirectUpdateNotificationKey::version), *m_lastVersion);
    }
    userInfo.insert(QString::fromLatin1(DirectUpdateNotificationKey::message), message);
    DirectUpdateNotificationCenter::instance().postStatus(userInfo);
}

// Leaves out absent values instead of inserting empty ones, since the reader takes a missing key
// as no value. The progress goes in as a double, the only type the reader accepts, and a state
// that is not one of the raw values would show as idle.
void DirectUpdateManager::postProgress(const QString& state, const std::optional<QString>& version,
                                       const std::optional<double>& progress)
{
    QVariantMap userInfo{{QString::fromLatin1(DirectUpdateNotificationKey::state), state}};
    if (version) {
        userInfo.insert(QString::fromLatin1(DirectUpdateNotificationKey::version), *version);
    }
    if (progress) {
        userInfo.insert(QString::fromLatin1(DirectUpdateNotificationKey::progress), *progress);
    }
    DirectUpdateNotificationCenter::instance().postStatus(userInfo);
}

} // namespace kestrova
