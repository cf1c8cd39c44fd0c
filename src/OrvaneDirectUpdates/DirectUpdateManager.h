#pragma once

#include "OrvaneDirectUpdates/DirectUpdater.h"
#include "OrvaneDirectUpdates/SilentUpdateUserDriver.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrova {

// Runs the updater for the whole process, without any window of its own: it starts the updater at
// launch, looks quietly for an update once a few seconds later, installs only when the toolbar's
// update button asks (DirectUpdateInstallRequested), and posts every status change as
// DirectUpdateStatusDidChange for that button. Main thread only.
class DirectUpdateManager : public QObject, public DirectUpdaterDelegate {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultProbeDelay{3000};

    // The process's manager, over the build's configuration; created on first use, never released.
    static DirectUpdateManager& shared();

    explicit DirectUpdateManager(DirectUpdaterConfiguration configuration,
                                 std::chrono::milliseconds probeDelay = defaultProbeDelay, QObject* parent = nullptr);
    ~DirectUpdateManager() override;

    // Creates and starts the updater once; later calls do nothing, also after a failed start. A
    // successful start listens for install requests and, when a feed is configured, schedules the
    // probe.
    void start();
    // An install request: a user-initiated check, unless a session runs already.
    void checkAndInstall();
    // The delayed probe: a check for update information only.
    void probeForUpdate();

    void didFindValidUpdate(DirectUpdater& updater, const DirectUpdateItem& item) override;
    void didNotFindUpdate(DirectUpdater& updater) override;

    // Posts the status with the remembered version.
    void postStatus(const QString& state);
    // Posts "failed" with the remembered version and the message.
    void postFailure(const QString& message);
    // Posts the status with the given version and progress (each left out when absent).
    void postProgress(const QString& state, const std::optional<QString>& version,
                      const std::optional<double>& progress);

    DirectUpdater* updater() const { return m_updater.get(); }
    SilentUpdateUserDriver* userDriver() const { return m_userDriver.get(); }
    bool isObservingInstallRequests() const { return bool(m_installObserver); }
    bool isProbeScheduled() const { return m_probeScheduled; }
    const std::optional<QString>& lastVersion() const { return m_lastVersion; }
    void setLastVersion(const std::optional<QString>& version) { m_lastVersion = version; }

private:
    DirectUpdaterConfiguration m_configuration;
    std::chrono::milliseconds m_probeDelay;
    // The driver outlives the updater that calls it.
    std::unique_ptr<SilentUpdateUserDriver> m_userDriver;
    std::unique_ptr<DirectUpdater> m_updater;
    QMetaObject::Connection m_installObserver;
    std::optional<QString> m_lastVersion;
    bool m_probeScheduled = false;
};

} // namespace kestrova
