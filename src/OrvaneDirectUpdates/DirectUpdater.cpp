/*
 * Drives an update from the feed to the replaced executable, one session at a time. A check begins
 * a session, fetchFeed() leads to feedFinished(), and a user's check may go on through
 * updateChosen(), beginDownload(), downloadFinished() and install(). These steps are joined by
 * callbacks from the network and the user driver, which can come late, so they carry their
 * session's number and do nothing once isCurrent() denies it. m_transfer and m_download hold the
 * session's transfer and temporary file, and endSession() clears both.
 */
#include "OrvaneDirectUpdates/DirectUpdater.h"

#include "OrvaneDirectUpdates/DirectUpdateFeed.h"
#include "OrvaneDirectUpdates/DirectUpdateInstallation.h"
#include "OrvaneDirectUpdates/DirectUpdateSignature.h"
#include "OrvaneDirectUpdates/DirectUpdateTransportLoading.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace kestrova {

namespace {

bool isSupportedScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("file");
}

} // namespace

DirectUpdater::DirectUpdater(DirectUpdaterConfiguration configuration, DirectUpdateUserDriver* userDriver,
                             DirectUpdaterDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_userDriver(userDriver)
    , m_delegate(delegate)
{
}

DirectUpdater::~DirectUpdater()
{
    // The transfer's callbacks hold a bare pointer to this object, so they must be silenced before
    // it goes.
    dropTransfer();
}

// Made on first need and then reused by the feed and the download. After a failure m_transport
// stays null, so the next call tries again.
DirectUpdateTransport* DirectUpdater::transport(QString* error)
{
    if (!m_transport) {
        m_transport = DirectUpdateTransportLoading::makeTransport(error);
    }
    return m_transport.get();
}

void DirectUpdater::dropTransfer()
{
    if (m_transfer) {
        m_transfer->abort();
        m_transfer->dispose();
        m_transfer = nullptr;
    }
}

// Checks the configuration without touching the network. A build with no feed starts too; a check
// then reports that no feed is configured or, when it is a quiet one, that nothing was found.
// Until this succeeds, both check methods return at once.
bool DirectUpdater::start(QString* error)
{
    if (hasFeed() && (!m_configuration.feedURL.isValid() || !isSupportedScheme(m_configuration.feedURL))) {
        if (error) {
            *error = QStringLiteral("The update feed address is not valid.");
        }
        return false;
    }
    m_started = true;
    return true;
}

void DirectUpdater::beginSession()
{
    m_sessionInProgress = true;
    // The new number makes callbacks of earlier sessions stale: a reply function made in session 4
    // is ignored when it is called during session 5.
    ++m_session;
    m_announcedLength = false;
}

// The number in m_session stays as it is; beginSession() moves it on. Dropping m_download also
// deletes the temporary file.
void DirectUpdater::endSession()
{
    m_sessionInProgress = false;
    dropTransfer();
    m_download.reset();
}

// Reports the error but leaves the session open until the driver acknowledges it, so new checks
// are refused in the meantime. The half-finished download goes at once.
void DirectUpdater::failSession(const QString& message)
{
    const quint64 session = m_session;
    m_download.reset();
    // The driver may keep this function longer than the updater lives, hence the QPointer.
    m_userDriver->showUpdaterError(message, [self = QPointer<DirectUpdater>(this), session] {
        if (self && self->isCurrent(session)) {
            self->endSession();
        }
    });
}

void DirectUpdater::checkForUpdates()
{
    if (!m_started || m_sessionInProgress) {
        return;
    }
    beginSession();
    const quint64 session = m_session;
    m_userDriver->showUserInitiatedUpdateCheck([self = QPointer<DirectUpdater>(this), session] {
        if (self && self->isCurrent(session)) {
            self->endSession();
        }
    });
    if (!hasFeed()) {
        failSession(QStringLiteral("No update feed is configured for this build."));
        return;
    }
    fetchFeed(true);
}

void DirectUpdater::checkForUpdateInformation()
{
    if (!m_started || m_sessionInProgress) {
        return;
    }
    beginSession();
    if (!hasFeed()) {
        m_delegate->didNotFindUpdate(*this);
        endSession();
        return;
    }
    fetchFeed(false);
}

void DirectUpdater::fetchFeed(bool userInitiated)
{
    const quint64 session = m_session;
    QString unavailable;
    DirectUpdateTransport* network = transport(&unavailable);
    if (!network) {
        feedFinished({}, QStringLiteral("The update server could not be reached (%1).").arg(unavailable),
                     userInitiated, session);
        return;
    }
    DirectUpdateTransfer::Events events;
    // The count is a running total, and a feed of exactly the maximum size passes. Dropping the
    // transfer first keeps its finished event from reporting a second result.
    events.progress = [this, userInitiated, session](qint64 received) {
        if (received > DirectUpdateFeed::maximumFeedBytes && isCurrent(session)) {
            dropTransfer();
            feedFinished({}, QStringLiteral("The update feed is too large."), userInitiated, session);
        }
    };
    events.finished = [this, userInitiated, session] {
        if (!isCurrent(session) || !m_transfer) {
            return;
        }
        // Taken out of m_transfer first, because feedFinished() can end the session and would
        // otherwise abort and dispose this transfer again. It is deleted in a later turn of the
        // event loop, so it can still be read below.
        DirectUpdateTransfer* transfer = std::exchange(m_transfer, nullptr);
        transfer->dispose();
        if (transfer->failed()) {
            feedFinished({}, QStringLiteral("The update server could not be reached (%1).").arg(transfer->errorString()),
                         userInitiated, session);
        } else {
            feedFinished(transfer->readAll(), QString(), userInitiated, session);
        }
    };
    m_transfer = network->get(m_configuration.feedURL, m_configuration.transferTimeoutMs, true, std::move(events));
}

// Both ways of checking meet here. An empty failure means that the feed arrived; a parse error
// fills it, so a user's check shows that text while a quiet one reports no update.
void DirectUpdater::feedFinished(const QByteArray& feed, QString failure, bool userInitiated, quint64 session)
{
    if (!isCurrent(session)) {
        return;
    }
    std::optional<DirectUpdateItem> item;
    if (failure.isEmpty()) {
        try {
            item = DirectUpdateFeed::bestItem(DirectUpdateFeed::parse(feed, m_configuration.feedURL),
                                              m_configuration.currentVersion);
        } catch (const DirectUpdateFeedError& error) {
            failure = QString::fromUtf8(error.what());
        }
    }

    if (!userInitiated) {
        // A background look that could not reach or read the feed simply found nothing.
        if (item) {
            m_delegate->didFindValidUpdate(*this, *item);
        } else {
            m_delegate->didNotFindUpdate(*this);
        }
        endSession();
        return;
    }
    if (!failure.isEmpty()) {
        failSession(failure);
        return;
    }
    if (!item) {
        m_delegate->didNotFindUpdate(*this);
        m_userDriver->showUpdateNotFound(QStringLiteral("Kestrova is up to date."),
                                         [self = QPointer<DirectUpdater>(this), session] {
                                             if (self && self->isCurrent(session)) {
                                                 self->endSession();
                                             }
                                         });
        return;
    }
    m_delegate->didFindValidUpdate(*this, *item);
    // The delegate's code runs in the call above, so the session is checked again before the
    // driver is asked.
    if (!isCurrent(session)) {
        return;
    }
    m_userDriver->showUpdateFound(*item, DirectUpdateCheckState{true},
                                  [self = QPointer<DirectUpdater>(this), found = *item, session](
                                      DirectUpdateUserChoice choice) {
                                      if (self) {
                                          self->updateChosen(found, choice, session);
                                      }
                                  });
}

void DirectUpdater::updateChosen(const DirectUpdateItem& item, DirectUpdateUserChoice choice, quint64 session)
{
    if (!isCurrent(session)) {
        return;
    }
    if (choice != DirectUpdateUserChoice::install || item.isInformationOnly) {
        m_userDriver->dismissUpdateInstallation();
        endSession();
        return;
    }
    beginDownload(item);
}

// Conditions that would stop the installation are tested before the download, so that no data is
// fetched for a copy that can't be replaced.
void DirectUpdater::beginDownload(const DirectUpdateItem& item)
{
    if (DirectUpdateInstallation::isManagedByPackageManager(m_configuration.executablePath,
                                                            m_configuration.environment)) {
        failSession(QStringLiteral("Kestrova %1 is available. This copy was installed by a package manager: "
                                   "update it there.")
                        .arg(item.displayVersion));
        return;
    }
    const QFileInfo executable(m_configuration.executablePath);
    if (!QFileInfo(executable.absolutePath()).isWritable()) {
        failSession(QStringLiteral("Kestrova cannot replace its own file in %1.").arg(executable.absolutePath()));
        return;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache);
    m_download = std::make_unique<QTemporaryFile>(cache + QStringLiteral("/update-XXXXXX"));
    if (!m_download->open()) {
        failSession(QStringLiteral("The update could not be saved (%1).").arg(m_download->errorString()));
        return;
    }

    const quint64 session = m_session;
    m_userDriver->showDownloadInitiated([self = QPointer<DirectUpdater>(this), session] {
        if (self && self->isCurrent(session)) {
            self->endSession();
        }
    });
    // The driver may cancel from inside the call above, which has then already removed the
    // temporary file.
    if (!isCurrent(session)) {
        return;
    }
    QString unavailable;
    DirectUpdateTransport* network = transport(&unavailable);
    if (!network) {
        failSession(QStringLiteral("The update could not be downloaded (%1).").arg(unavailable));
        return;
    }
    // Reports the total at most once per download, preferring the server's figure: 1000 from the
    // server wins over 1200 in the item, and -1 from the server falls back to 1200. When the
    // chosen figure isn't above zero, nothing is shown and the next data event tries again.
    const auto announce = [this, item, session] {
        if (m_announcedLength || !isCurrent(session) || !m_transfer) {
            return;
        }
        const qint64 announced = m_transfer->contentLength();
        const qint64 length = announced >= 0 ? announced : item.length;
        if (length > 0) {
            m_announcedLength = true;
            m_userDriver->showDownloadDidReceiveExpectedContentLength(quint64(length));
        }
    };
    DirectUpdateTransfer::Events events;
    events.metaDataChanged = announce;
    events.readyRead = [this, announce, session] {
        if (!isCurrent(session) || !m_download || !m_transfer) {
            return;
        }
        announce();
        const QByteArray data = m_transfer->readAll();
        if (data.isEmpty()) {
            return;
        }
        if (m_download->write(data) != data.size()) {
            // The text is read before failSession() destroys m_download, and the transfer is
            // dropped first so that no more data arrives.
            const QString message =
                QStringLiteral("The update could not be saved (%1).").arg(m_download->errorString());
            dropTransfer();
            failSession(message);
            return;
        }
        m_userDriver->showDownloadDidReceiveData(quint64(data.size()));
    };
    events.finished = [this, item, session] {
        if (!isCurrent(session) || !m_transfer) {
            return;
        }
        DirectUpdateTransfer* transfer = std::exchange(m_transfer, nullptr);
        transfer->dispose();
        downloadFinished(transfer, item, session);
    };
    m_transfer = network->get(item.downloadURL, m_configuration.transferTimeoutMs, false, std::move(events));
}

// The transfer has already left m_transfer and is waiting for deletion, so it must not be kept
// beyond this call.
void DirectUpdater::downloadFinished(DirectUpdateTransfer* transfer, const DirectUpdateItem& item, quint64 session)
{
    if (!isCurrent(session) || !m_download) {
        return;
    }
    if (transfer->failed()) {
        failSession(QStringLiteral("The update could not be downloaded (%1).").arg(transfer->errorString()));
        return;
    }
    const QByteArray rest = transfer->readAll();
    if (!rest.isEmpty()) {
        m_download->write(rest);
        m_userDriver->showDownloadDidReceiveData(quint64(rest.size()));
    }
    // The mapping and the later replacement by file name need the bytes in the file itself, not in
    // the write buffer.
    m_download->flush();

    m_userDriver->showDownloadDidStartExtractingUpdate();
    if (!isCurrent(session)) {
        return;
    }
    // With a length of zero or less in the item there is no figure to compare with, and the
    // signature alone decides. With 5000 expected, a file of 4990 bytes stops here.
    if (item.length > 0 && m_download->size() != item.length) {
        failSession(QStringLiteral("The downloaded update is incomplete; it was not installed."));
        return;
    }
    // Mapped rather than read, so a large update isn't copied into a buffer. An empty file or a
    // failed mapping gives an empty view, which counts as not verified.
    uchar* mapped = m_download->size() > 0 ? m_download->map(0, m_download->size()) : nullptr;
    const QByteArrayView contents = mapped ? QByteArrayView(reinterpret_cast<const char*>(mapped), m_download->size())
                                           : QByteArrayView();
    const bool verified = !contents.isEmpty()
        && DirectUpdateSignature::verify(contents, item.signature, m_configuration.publicKey);
    if (mapped) {
        m_download->unmap(mapped);
    }
    if (!verified) {
        failSession(QStringLiteral("The downloaded update is not signed by Kestrova; it was not installed."));
        return;
    }
    m_userDriver->showExtractionReceivedProgress(1.0);
    if (!isCurrent(session)) {
        return;
    }
    m_userDriver->showReadyToInstallAndRelaunch([self = QPointer<DirectUpdater>(this), session](
                                                    DirectUpdateUserChoice choice) {
        if (!self || !self->isCurrent(session)) {
            return;
        }
        if (choice == DirectUpdateUserChoice::install) {
            self->install(session);
        } else {
            self->m_userDriver->dismissUpdateInstallation();
            self->endSession();
        }
    });
}

void DirectUpdater::install(quint64 session)
{
    m_userDriver->showInstallingUpdate(false, [] { });
    if (!isCurrent(session) || !m_download) {
        return;
    }
    const QString error =
        DirectUpdateInstallation::replaceExecutable(m_configuration.executablePath, m_download->fileName());
    if (!error.isEmpty()) {
        failSession(error);
        return;
    }
    m_userDriver->showUpdateInstalledAndRelaunched(true, [] { });
    // The copies let the call below work without this object's members. The session ends first, so
    // its temporary file is cleaned up even if the relaunch function doesn't return; without such
    // a function the process simply keeps running.
    const QString executable = m_configuration.executablePath;
    const auto relaunch = m_configuration.relaunch;
    endSession();
    if (relaunch) {
        relaunch(executable);
    }
}

} // namespace kestrova
