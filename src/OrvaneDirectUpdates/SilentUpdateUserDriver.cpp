/*
 * Answers the updater's callbacks before they return and turns them into posts on the manager. A
 * find stores its version in the manager first, and later progress posts read it back from there.
 * Two byte counters carry the progress of a download: its start and each announced length reset
 * the received count, and each chunk adds to it before a fraction is posted. Callbacks with
 * nothing to show have empty bodies.
 */
#include "OrvaneDirectUpdates/SilentUpdateUserDriver.h"

#include "OrvaneDirectUpdates/DirectUpdateManager.h"

#include <algorithm>

namespace kestrova {

void SilentUpdateUserDriver::showUpdatePermissionRequest(std::function<void(DirectUpdatePermissionResponse)> reply)
{
    // Checking by itself is fine; downloading only ever follows a click.
    reply(DirectUpdatePermissionResponse{true, false, false});
}

void SilentUpdateUserDriver::showUserInitiatedUpdateCheck(std::function<void()>)
{
}

void SilentUpdateUserDriver::showUpdateFound(const DirectUpdateItem& item, DirectUpdateCheckState state,
                                             std::function<void(DirectUpdateUserChoice)> reply)
{
    // Both conditions must hold: a background find and a clicked find of an information-only item
    // are each shown as available and dismissed.
    const bool install = state.userInitiated && !item.isInformationOnly;
    if (DirectUpdateManager* manager = m_delegate) {
        manager->setLastVersion(item.displayVersion);
        // An item that only announces a version cannot be installed: showing "installing" would
        // leave a spinner that nothing ever ends, so it is shown as available.
        manager->postProgress(install ? QStringLiteral("installing") : QStringLiteral("available"), item.displayVersion,
                              std::nullopt);
    }
    // The reply comes after the post, so statuses that the choice leads to follow this one.
    reply(install ? DirectUpdateUserChoice::install : DirectUpdateUserChoice::dismiss);
}

void SilentUpdateUserDriver::showUpdateReleaseNotes(const QByteArray&)
{
}

void SilentUpdateUserDriver::showUpdateReleaseNotesFailedToDownload(const QString&)
{
}

void SilentUpdateUserDriver::showUpdateNotFound(const QString&, std::function<void()> acknowledgement)
{
    // The delegate's "no update found" posts idle.
    acknowledgement();
}

void SilentUpdateUserDriver::showUpdaterError(const QString& error, std::function<void()> acknowledgement)
{
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postFailure(error);
    }
    acknowledgement();
}

void SilentUpdateUserDriver::showDownloadInitiated(std::function<void()>)
{
    // Zero stands for "length unknown", so a length left from an earlier download must not survive
    // into this one.
    m_expectedContentLength = 0;
    m_receivedContentLength = 0;
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postStatus(QStringLiteral("downloading"));
    }
}

void SilentUpdateUserDriver::showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength)
{
    m_expectedContentLength = expectedContentLength;
    m_receivedContentLength = 0;
}

void SilentUpdateUserDriver::showDownloadDidReceiveData(quint64 length)
{
    // Counted before the manager check, so the total stays right even when nobody is left to post
    // to.
    m_receivedContentLength += length;
    DirectUpdateManager* manager = m_delegate;
    if (!manager) {
        return;
    }
    // Without a length there is no fraction to give, and the division below would be by zero.
    if (m_expectedContentLength == 0) {
        manager->postStatus(QStringLiteral("downloading"));
        return;
    }
    // The casts avoid integer division, which would turn 400 of 1000 into 0. The cap covers a body
    // longer than announced: 1100 of 1000 gives 1.0.
    const double progress =
        std::min(double(m_receivedContentLength) / double(m_expectedContentLength), 1.0);
    manager->postProgress(QStringLiteral("downloading"), manager->lastVersion(), progress);
}

void SilentUpdateUserDriver::showDownloadDidStartExtractingUpdate()
{
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postStatus(QStringLiteral("installing"));
    }
}

void SilentUpdateUserDriver::showExtractionReceivedProgress(double)
{
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postStatus(QStringLiteral("installing"));
    }
}

void SilentUpdateUserDriver::showReadyToInstallAndRelaunch(std::function<void(DirectUpdateUserChoice)> reply)
{
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postStatus(QStringLiteral("installing"));
    }
    reply(DirectUpdateUserChoice::install);
}

void SilentUpdateUserDriver::showInstallingUpdate(bool, std::function<void()>)
{
    // The retry callback is never called: nothing here waits for the application to end.
    if (DirectUpdateManager* manager = m_delegate) {
        manager->postStatus(QStringLiteral("installing"));
    }
}

void SilentUpdateUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    acknowledgement();
}

void SilentUpdateUserDriver::dismissUpdateInstallation()
{
}

void SilentUpdateUserDriver::showUpdateInFocus()
{
}

} // namespace kestrova
