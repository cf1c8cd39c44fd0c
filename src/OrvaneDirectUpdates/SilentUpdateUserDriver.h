/*
 * Declares a user driver whose only state is a guarded pointer to its manager and two byte counts
 * for the current download. The manager is set from outside through setDelegate, and until then
 * the callbacks post nothing. For a download the expected order is start, length, then data, since
 * a length that arrives later restarts the count.
 */
#pragma once

#include "OrvaneDirectUpdates/DirectUpdateUserDriver.h"

#include <QPointer>

namespace kestrova {

class DirectUpdateManager;

// The user driver that shows no window: it answers every question in code and turns what the
// updater reports into status posts of its manager. Without a manager (gone) it posts nothing but
// still replies and acknowledges. Main thread only.
class SilentUpdateUserDriver : public DirectUpdateUserDriver {
public:
    SilentUpdateUserDriver() = default;

    // Null before setDelegate and again once the manager has been destroyed.
    DirectUpdateManager* delegate() const { return m_delegate; }
    void setDelegate(DirectUpdateManager* manager) { m_delegate = manager; }
    quint64 expectedContentLength() const { return m_expectedContentLength; }
    quint64 receivedContentLength() const { return m_receivedContentLength; }

    void showUpdatePermissionRequest(std::function<void(DirectUpdatePermissionResponse)> reply) override;
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override;
    // Calls the reply before returning, so the caller must be ready for its next step to run
    // inside this call.
    void showUpdateFound(const DirectUpdateItem& item, DirectUpdateCheckState state,
                         std::function<void(DirectUpdateUserChoice)> reply) override;
    void showUpdateReleaseNotes(const QByteArray& notes) override;
    void showUpdateReleaseNotesFailedToDownload(const QString& error) override;
    void showUpdateNotFound(const QString& error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const QString& error, std::function<void()> acknowledgement) override;
    // The cancellation is dropped, so a download cannot be stopped from this driver.
    void showDownloadInitiated(std::function<void()> cancellation) override;
    void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(std::function<void(DirectUpdateUserChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void dismissUpdateInstallation() override;
    void showUpdateInFocus() override;

private:
    // Does not own the manager; QPointer clears itself when the manager is destroyed, which the
    // callbacks test for.
    QPointer<DirectUpdateManager> m_delegate;
    // 0 while the length is unknown; progress is then posted without a fraction.
    quint64 m_expectedContentLength = 0;
    quint64 m_receivedContentLength = 0;
};

} // namespace kestrova
