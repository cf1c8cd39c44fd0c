#pragma once

#include "OrvaneDirectUpdates/DirectUpdateItem.h"
#include "OrvaneDirectUpdates/DirectUpdateTransport.h"
#include "OrvaneDirectUpdates/DirectUpdateUserDriver.h"
#include "OrvaneDirectUpdates/DirectUpdaterConfiguration.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryFile>

#include <memory>

namespace kestrova {

// Our small updater. It reads a JSON feed over HTTP(S) (or a local file), and for a user-initiated
// check goes on, as the user driver answers, to download the newest item, verify its Ed25519
// signature and put it in place of the program's file before relaunching it. A download whose
// signature does not verify is never installed. A program that a package manager installed is
// never replaced: the user is told to update it there.
//
// One session runs at a time. A background check (checkForUpdateInformation) only tells the
// delegate what it found; when the feed cannot be reached or read it counts as "nothing found",
// not as an error. A user-initiated check reports such failures through the user driver.
// Main thread only.
class DirectUpdater : public QObject {
    Q_OBJECT

public:
    // The driver and delegate must outlive the updater.
    DirectUpdater(DirectUpdaterConfiguration configuration, DirectUpdateUserDriver* userDriver,
                  DirectUpdaterDelegate* delegate, QObject* parent = nullptr);
    ~DirectUpdater() override;

    const DirectUpdaterConfiguration& configuration() const { return m_configuration; }
    bool hasFeed() const { return !m_configuration.feedURL.isEmpty(); }

    // Checks the configuration; false with `error` set when it cannot work.
    bool start(QString* error);
    bool isStarted() const { return m_started; }
    bool sessionInProgress() const { return m_sessionInProgress; }

    // A check the user asked for: found items are offered to the user driver.
    void checkForUpdates();
    // A quiet look at the feed for the delegate only.
    void checkForUpdateInformation();

private:
    void beginSession();
    void endSession();
    bool isCurrent(quint64 session) const { return m_sessionInProgress && session == m_session; }
    void fetchFeed(bool userInitiated);
    // `failure` is empty when `feed` was read.
    void feedFinished(const QByteArray& feed, QString failure, bool userInitiated, quint64 session);
    void failSession(const QString& message);
    void updateChosen(const DirectUpdateItem& item, DirectUpdateUserChoice choice, quint64 session);
    void beginDownload(const DirectUpdateItem& item);
    void downloadFinished(DirectUpdateTransfer* transfer, const DirectUpdateItem& item, quint64 session);
    void install(quint64 session);
    // Loaded on the first request: a process that never checks never maps the network stack. Null
    // with `error` set when the network module cannot be loaded.
    DirectUpdateTransport* transport(QString* error);
    // Ends the transfer in flight, if any; it sends no more events.
    void dropTransfer();

    DirectUpdaterConfiguration m_configuration;
    DirectUpdateUserDriver* m_userDriver;
    DirectUpdaterDelegate* m_delegate;
    std::unique_ptr<DirectUpdateTransport> m_transport;
    bool m_started = false;
    bool m_sessionInProgress = false;
    quint64 m_session = 0;
    DirectUpdateTransfer* m_transfer = nullptr;
    std::unique_ptr<QTemporaryFile> m_download;
    bool m_announcedLength = false;
};

} // namespace kestrova
