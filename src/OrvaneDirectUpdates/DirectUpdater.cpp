#include "OrvaneDirectUpdates/DirectUpdater.h"

#include "OrvaneDirectUpdates/DirectUpdateFeed.h"
#include "OrvaneDirectUpdates/DirectUpdateInstallation.h"
#include "OrvaneDirectUpdates/DirectUpdateSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QNetworkAccessManager& DirectUpdater::network()
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *m_network;
}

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
    ++m_session;
    m_announcedLength = false;
}

void DirectUpdater::endSession()
{
    m_sessionInProgress = false;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_download.reset();
}

void DirectUpdater::failSession(const QString& message)
{
    const quint64 session = m_session;
    m_download.reset();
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
    QNetworkRequest request(m_configuration.feedURL);
    request.setTransferTimeout(m_configuration.transferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = network().get(request);
    m_reply = reply;
    const quint64 session = m_session;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > DirectUpdateFeed::maximumFeedBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated, session] { feedFinished(reply, userInitiated, session); });
}

void DirectUpdater::feedFinished(QNetworkReply* reply, bool userInitiated, quint64 session)
{
    reply->deleteLater();
    if (!isCurrent(session)) {
        return;
    }
    m_reply = nullptr;
    std::optional<DirectUpdateItem> item;
    QString failure;
    if (reply->error() != QNetworkReply::NoError) {
        failure = QStringLiteral("The update server could not be reached (%1).").arg(reply->errorString());
    } else {
        try {
            item = DirectUpdateFeed::bestItem(DirectUpdateFeed::parse(reply->readAll(), m_configuration.feedURL),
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
    if (!isCurrent(session)) {
        return;
    }
    QNetworkRequest request(item.downloadURL);
    request.setTransferTimeout(m_configuration.transferTimeoutMs);
    QNetworkReply* reply = network().get(request);
    m_reply = reply;
    const auto announce = [this, reply, item, session] {
        if (m_announcedLength || !isCurrent(session)) {
            return;
        }
        const QVariant header = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = header.isValid() ? header.toLongLong() : item.length;
        if (length > 0) {
            m_announcedLength = true;
            m_userDriver->showDownloadDidReceiveExpectedContentLength(quint64(length));
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, announce);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, announce, session] {
        if (!isCurrent(session) || !m_download) {
            return;
        }
        announce();
        const QByteArray data = reply->readAll();
        if (data.isEmpty()) {
            return;
        }
        if (m_download->write(data) != data.size()) {
            failSession(QStringLiteral("The update could not be saved (%1).").arg(m_download->errorString()));
            reply->disconnect(this);
            reply->abort();
            return;
        }
        m_userDriver->showDownloadDidReceiveData(quint64(data.size()));
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, item, session] { downloadFinished(reply, item, session); });
}

void DirectUpdater::downloadFinished(QNetworkReply* reply, const DirectUpdateItem& item, quint64 session)
{
    reply->deleteLater();
    if (!isCurrent(session) || !m_download) {
        return;
    }
    m_reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        failSession(QStringLiteral("The update could not be downloaded (%1).").arg(reply->errorString()));
        return;
    }
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        m_download->write(rest);
        m_userDriver->showDownloadDidReceiveData(quint64(rest.size()));
    }
    m_download->flush();

    m_userDriver->showDownloadDidStartExtractingUpdate();
    if (!isCurrent(session)) {
        return;
    }
    if (item.length > 0 && m_download->size() != item.length) {
        failSession(QStringLiteral("The downloaded update is incomplete; it was not installed."));
        return;
    }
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
    const QString executable = m_configuration.executablePath;
    const auto relaunch = m_configuration.relaunch;
    endSession();
    if (relaunch) {
        relaunch(executable);
    }
}

} // namespace kestrova
