#pragma once

#include "OrvaneDirectUpdates/DirectUpdateItem.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrova {

// The answer to "an update was found" and "ready to install and relaunch".
enum class DirectUpdateUserChoice { install = 1, dismiss = 2 };

// The answer to the updater's question whether it may check by itself.
struct DirectUpdatePermissionResponse {
    bool automaticUpdateChecks = false;
    std::optional<bool> automaticUpdateDownloading;
    bool sendSystemProfile = false;
};

// What the updater tells the user driver about the check that found an item.
struct DirectUpdateCheckState {
    bool userInitiated = false;
};

// Everything the updater shows to the user goes through here. Every call comes on the main
// thread; each callback that hands over a reply or acknowledgement function expects it to be
// called (at most once), at once or later.
class DirectUpdateUserDriver {
public:
    virtual ~DirectUpdateUserDriver() = default;

    virtual void showUpdatePermissionRequest(std::function<void(DirectUpdatePermissionResponse)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck(std::function<void()> cancellation) = 0;
    virtual void showUpdateFound(const DirectUpdateItem& item, DirectUpdateCheckState state,
                                 std::function<void(DirectUpdateUserChoice)> reply) = 0;
    virtual void showUpdateReleaseNotes(const QByteArray& notes) = 0;
    virtual void showUpdateReleaseNotesFailedToDownload(const QString& error) = 0;
    virtual void showUpdateNotFound(const QString& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const QString& error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancellation) = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 expectedContentLength) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(DirectUpdateUserChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminatingApplication) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void dismissUpdateInstallation() = 0;
    virtual void showUpdateInFocus() = 0;
};

class DirectUpdater;

// What the updater reports about checks, besides the user driver.
class DirectUpdaterDelegate {
public:
    virtual ~DirectUpdaterDelegate() = default;
    virtual void didFindValidUpdate(DirectUpdater& updater, const DirectUpdateItem& item) = 0;
    virtual void didNotFindUpdate(DirectUpdater& updater) = 0;
};

} // namespace kestrova
