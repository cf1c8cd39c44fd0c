/*
 * Drives the update manager from end to end against a local HTTP server and a dummy program file
 * in a temporary folder. The fixture's configuration ties these together with a fresh signing key
 * and a relaunch that only records the path. A test puts a feed on the server, creates a
 * StatusRecorder before the manager so that no post is missed, and starts a check by the probe
 * delay or by postInstallRequested. It then runs the event loop until the recorded statuses show
 * the outcome. Statuses pass through one shared notification center, so recorders and managers are
 * scoped to their case.
 */
#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"
#include "OrvaneDirectUpdates/DirectUpdateInstallation.h"
#include "OrvaneDirectUpdates/DirectUpdateFeed.h"
#include "OrvaneDirectUpdates/DirectUpdateManager.h"
#include "TestSupport/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <memory>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// An HTTP server inside the test: each path answers with a fixed body, or never answers.
class FeedServer : public QObject {
public:
    // The server lives on the test's own thread, so requests are answered only while a test runs
    // the event loop through waitUntil or processEvents.
    FeedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // drains them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                // deleteLater is used because the signal comes from the socket itself, which must
                // not be destroyed while it is still emitting.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and url() reads it back; parallel runs
        // do not collide.
        m_server.listen(QHostAddress::LocalHost);
    }

    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void setBody(const QString& path, const QByteArray& body) { m_bodies.insert(path, body); }
    // A held request is still recorded, but its connection stays open without a reply, which keeps
    // the client's session in progress.
    void holdForever(const QString& path) { m_held.insert(path); }
    // Paths in order of arrival, including those that were held or answered with 404. Tests use it
    // to prove that nothing was downloaded.
    const QStringList& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket)
    {
        // A request head may arrive in pieces, so bytes are gathered per socket until the blank
        // line that ends the head.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        // "GET /feed.json HTTP/1.1" split at spaces gives "/feed.json" at index 1. The path is
        // copied out before the entry is removed, because buffer refers into the map.
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        m_buffers.remove(socket);
        m_requests.append(path);
        if (m_held.contains(path)) {
            return;
        }
        const auto body = m_bodies.constFind(path);
        QByteArray response;
        if (body == m_bodies.constEnd()) {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            response = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body->size())
                + "\r\nConnection: close\r\n\r\n" + *body;
        }
        socket->write(response);
        // The socket closes only after the bytes queued by write have gone out, so the body is not
        // cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_bodies;
    QSet<QString> m_held;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QStringList m_requests;
};

// A signing key made for the test run: the public half goes into the configuration and the private
// half signs payloads.
struct KeyPair {
    QByteArray publicKey;
    // Shared, so copies of a pair refer to one OpenSSL key, which is freed with the last of them.
    std::shared_ptr<EVP_PKEY> privateKey;

    static KeyPair generate()
    {
        EVP_PKEY* key = nullptr;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        KeyPair pair;
        // From here the shared pointer owns the key; the generation context was freed separately
        // and does not own it.
        pair.privateKey.reset(key, &EVP_PKEY_free);
        // An in-out argument: it passes the buffer's capacity in and receives the number of bytes
        // written.
        size_t length = 32;
        pair.publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pair.publicKey.data()), &length);
        return pair;
    }

    QByteArray sign(const QByteArray& data) const
    {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts it
        // only in the one-shot form used below.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, privateKey.get());
        // An Ed25519 signature is 64 bytes long, so the buffer can be sized up front.
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

// Wraps the items in the object with an "items" array that the feed parser expects.
QByteArray feed(const QList<QJsonObject>& items)
{
    QJsonArray array;
    for (const QJsonObject& item : items) {
        array.append(item);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), array}}).toJson();
}

// Every status posted while it lives.
class StatusRecorder {
public:
    // The connection is to the shared center, not to one manager, so statuses from any manager
    // alive at the time are recorded.
    StatusRecorder()
    {
        m_connection = QObject::connect(&DirectUpdateNotificationCenter::instance(),
                                        &DirectUpdateNotificationCenter::statusDidChange,
                                        [this](const QVariantMap& info) { statuses.append(info); });
    }
    // The lambda captures this and has no context object, so without the disconnect the center
    // would call into a destroyed recorder.
    ~StatusRecorder() { QObject::disconnect(m_connection); }

    QStringList states() const
    {
        QStringList result;
        for (const QVariantMap& info : statuses) {
            result.append(info.value(QStringLiteral("state")).toString());
        }
        return result;
    }
    // Collapses runs of the same state but keeps later returns to it: installing, downloading,
    // downloading, installing becomes installing, downloading, installing.
    QStringList distinctStates() const
    {
        QStringList result;
        for (const QString& state : states()) {
            if (result.isEmpty() || result.last() != state) {
                result.append(state);
            }
        }
        return result;
    }
    // Looks only at the latest status. "available" counts as an end because a probe stops there,
    // yet a clicked check can post it and carry on, so some tests wait for something more
    // specific.
    bool ended() const
    {
        const QString last = statuses.isEmpty() ? QString() : statuses.last().value(QStringLiteral("state")).toString();
        return last == QLatin1String("idle") || last == QLatin1String("available") || last == QLatin1String("failed");
    }

    QList<QVariantMap> statuses;

private:
    QMetaObject::Connection m_connection;
};

// Managers are locals of the tests, so they are destroyed before the server, keys and lists here
// that they reach through the configuration.
class DirectUpdateManagerIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_executable = m_folder.filePath(QStringLiteral("kestrova"));
        QFile file(m_executable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Tests compare the file with this text to prove that nothing replaced it.
        file.write("old program");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_keys = KeyPair::generate();
    }

    // A working configuration, with 0.1.0 as the running version, so an item must be above that to
    // be found. Tests copy it and change the one field they are about.
    DirectUpdaterConfiguration configuration(const QString& feedPath = QStringLiteral("/feed.json"))
    {
        DirectUpdaterConfiguration config;
        config.feedURL = m_server.url(feedPath);
        config.publicKey = m_keys.publicKey;
        config.currentVersion = QVersionNumber(0, 1, 0);
        config.executablePath = m_executable;
        // An empty environment keeps the result independent of where the tests run; inside a
        // Flatpak the inherited variables would mark the installation as packaged.
        config.environment = QProcessEnvironment();
        // Records instead of starting anything, since a real relaunch would end the test process.
        config.relaunch = [this](const QString& path) { m_relaunched.append(path); };
        config.transferTimeoutMs = 5000;
        return config;
    }

    // Besides building the feed entry, this puts the payload on the server at /kestrova-<version>,
    // so a second call with the same version replaces the first body. With signedCorrectly false
    // the signature field is left out altogether.
    QJsonObject item(const QString& version, const QByteArray& payload, bool signedCorrectly = true)
    {
        m_server.setBody(QStringLiteral("/kestrova-") + version, payload);
        QJsonObject object{{QStringLiteral("version"), version},
                           {QStringLiteral("url"), QStringLiteral("kestrova-") + version},
                           {QStringLiteral("length"), payload.size()}};
        if (signedCorrectly) {
            object.insert(QStringLiteral("signature"), QString::fromLatin1(m_keys.sign(payload).toBase64()));
        }
        return object;
    }

    // Opens the file afresh on each call, so it sees a replacement made since the last one.
    QByteArray executableContents() const
    {
        QFile file(m_executable);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir m_folder;
    QString m_executable;
    KeyPair m_keys;
    FeedServer m_server;
    QStringList m_relaunched;
};

} // namespace

TEST_F(DirectUpdateManagerIntegrationTest, StartingTwiceMakesOneUpdaterAndOneProbeThatFindsTheUpdate)
{
    m_server.setBody(QStringLiteral("/feed.json"), feed({item(QStringLiteral("0.2.0"), "new program")}));
    StatusRecorder recorder;
    DirectUpdateManager manager(configuration(), 20ms);
    manager.start();
    DirectUpdater* first = manager.updater();
    manager.start();
    EXPECT_EQ(manager.updater(), first);
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
    // Waits longer than the 20 ms probe delay, so a second probe scheduled by the second start
    // would show up in the recorded states.
    processEvents(50ms);
    EXPECT_EQ(recorder.states(), (QStringList{"checking", "available"}));
    EXPECT_EQ(recorder.statuses.last().value("version"), "0.2.0");
    EXPECT_FALSE(recorder.statuses.last().contains("progress"));
    EXPECT_EQ(m_server.requests(), QStringList{"/feed.json"}) << "a probe never downloads";
    EXPECT_EQ(executableContents(), "old program");
}

// The same conditions are met twice by one manager: first by the scheduled probe, which stays
// quiet about failures, then by a click, which reports them.
TEST_F(DirectUpdateManagerIntegrationTest, AProbeFindingNothingOrNoServerPostsIdleButAClickedCheckFails)
{
    enum class Server { upToDate, offline, oversizedFeed };
    struct Case {
        const char* name;
        Server server;
        const char* failure; // null when a clicked check ends idle
    };
    for (const Case& c : {Case{"up to date", Server::upToDate, nullptr},
                          Case{"offline", Server::offline, "could not be reached"},
                          Case{"a feed past the limit is cut off", Server::oversizedFeed, "too large"}}) {
        SCOPED_TRACE(c.name);
        DirectUpdaterConfiguration config = configuration();
        QTcpServer closed;
        switch (c.server) {
        case Server::upToDate:
            // The feed offers exactly the running version, 0.1.0, which is not newer.
            m_server.setBody(QStringLiteral("/feed.json"), feed({item(QStringLiteral("0.1.0"), "same")}));
            break;
        case Server::offline:
            // Listening and closing again yields a port that nothing serves, so the connection is
            // refused at once instead of waiting for the timeout.
            closed.listen(QHostAddress::LocalHost);
            config.feedURL = QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(closed.serverPort()));
            closed.close();
            break;
        case Server::oversizedFeed:
            // Three times the limit, and not JSON either: the expected "too large" message shows
            // that the size is what stops it, before any parsing.
            m_server.setBody(QStringLiteral("/feed.json"), QByteArray(3 * DirectUpdateFeed::maximumFeedBytes, ' '));
            break;
        }
        StatusRecorder recorder;
        DirectUpdateManager manager(config, 1ms);
        manager.start();
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.states(), (QStringList{"checking", "idle"}));
        EXPECT_EQ(recorder.statuses.last().size(), 1) << "idle carries nothing else";

        // Without the clear, the probe's "idle" would still be the last status and the wait below
        // would end before the click had any effect.
        recorder.statuses.clear();
        DirectUpdateNotificationCenter::instance().postInstallRequested();
        ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
        if (!c.failure) {
            EXPECT_EQ(recorder.states(), (QStringList{"checking", "idle"}));
        } else {
            EXPECT_EQ(recorder.states(), (QStringList{"checking", "failed"}));
            EXPECT_TRUE(recorder.statuses.last().value("message").toString().contains(c.failure))
                << recorder.statuses.last().value("message").toString().toStdString();
        }
    }
}

TEST_F(DirectUpdateManagerIntegrationTest, AClickInstallsASignedDownloadAndRelaunchesIt)
{
    // Long enough, at 300011 bytes, that the body can arrive in several chunks and progress has
    // steps to rise through.
    const QByteArray payload = QByteArray(300000, 'k') + "new program";
    m_server.setBody(QStringLiteral("/feed.json"), feed({item(QStringLiteral("0.3.0"), payload)}));
    StatusRecorder recorder;
    // The hour's delay keeps the probe out of the test, so the click alone starts the session.
    DirectUpdateManager manager(configuration(), 1h);
    manager.start();
    DirectUpdateNotificationCenter::instance().postInstallRequested();
    // Also stops when the session ends otherwise, so a failure shows up in the checks below
    // instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return !m_relaunched.isEmpty() || recorder.ended(); }));

    EXPECT_EQ(m_relaunched, QStringList{m_executable});
    EXPECT_EQ(executableContents(), payload);
    EXPECT_TRUE(QFileInfo(m_executable).isExecutable());
    // Runs are collapsed because the number of "downloading" posts depends on the chunks. The
    // first "installing" answers the find, the second follows the finished download.
    EXPECT_EQ(recorder.distinctStates(), (QStringList{"checking", "available", "installing", "downloading", "installing"}));
    // Download progress rises to exactly 1 and every status after the find names the version.
    double last = -1;
    // Skips "checking" and the first "available".
    for (const QVariantMap& info : recorder.statuses.mid(2)) {
        EXPECT_EQ(info.value("version"), "0.3.0");
        if (info.contains("progress")) {
            EXPECT_GE(info.value("progress").toDouble(), last);
            last = info.value("progress").toDouble();
        }
    }
    // Received and announced lengths are equal at the end, so the quotient is exactly 1. If no
    // progress was ever posted, last is still -1 and this fails too.
    EXPECT_EQ(last, 1.0);
}

TEST_F(DirectUpdateManagerIntegrationTest, ADownloadThatDoesNotVerifyIsNeverInstalled)
{
    struct Case {
        const char* name;
        // A function, so the payload reaches the server and the signatures are made when the case
        // runs.
        std::function<QJsonObject()> item;
    };
    const QList<Case> cases = {
        {"unsigned", [&] { return item(QStringLiteral("0.2.0"), "evil", false); }},
        {"signed for other bytes",
         [&] {
             QJsonObject object = item(QStringLiteral("0.2.0"), "evil");
             // Replaces the valid signature that item() made with one for different bytes from the
             // right key.
             object.insert("signature", QString::fromLatin1(m_keys.sign("good").toBase64()));
             return object;
         }},
        {"signed by another key",
         [&] {
             QJsonObject object = item(QStringLiteral("0.2.0"), "evil");
             // This signature does match the bytes, but its key is not the one in the
             // configuration.
             object.insert("signature", QString::fromLatin1(KeyPair::generate().sign("evil").toBase64()));
             return object;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setBody(QStringLiteral("/feed.json"), feed({c.item()}));
        StatusRecorder recorder;
        DirectUpdateManager manager(configuration(), 1h);
        manager.start();
        DirectUpdateNotificationCenter::instance().postInstallRequested();
        // Waits for "failed" itself, because ended() is already true at the "available" status.
        ASSERT_TRUE(waitUntil([&] { return recorder.states().endsWith("failed"); }));
        // Gives a late install or relaunch time to happen before the checks that there was none.
        processEvents(20ms);
        EXPECT_TRUE(recorder.statuses.last().value("message").toString().contains("not signed"));
        EXPECT_EQ(recorder.statuses.last().value("version"), "0.2.0");
        EXPECT_EQ(executableContents(), "old program");
        EXPECT_TRUE(m_relaunched.isEmpty());
        EXPECT_FALSE(manager.updater()->sessionInProgress()) << "a later click can try again";
    }
}

TEST_F(DirectUpdateManagerIntegrationTest, APackagedInstallationIsToldSoAndNothingIsDownloaded)
{
    m_server.setBody(QStringLiteral("/feed.json"), feed({item(QStringLiteral("0.2.0"), "new program")}));
    DirectUpdaterConfiguration config = configuration();
    // The program file lies in a temporary folder, so it is this variable, not the path, that
    // marks the installation as packaged.
    config.environment.insert(QStringLiteral("FLATPAK_ID"), QStringLiteral("org.example.Kestrova"));
    StatusRecorder recorder;
    DirectUpdateManager manager(config, 1h);
    manager.start();
    DirectUpdateNotificationCenter::instance().postInstallRequested();
    ASSERT_TRUE(waitUntil([&] { return recorder.states().endsWith("failed"); }));
    EXPECT_TRUE(recorder.statuses.last().value("message").toString().contains("package manager"));
    EXPECT_EQ(m_server.requests(), QStringList{"/feed.json"});
    EXPECT_EQ(executableContents(), "old program");

    // With an empty environment the path alone decides. /usr/local in the second list must not
    // count, so a bare /usr prefix test would be too wide.
    for (const char* path : {"/usr/bin/kestrova", "/usr/lib/kestrova/kestrova", "/snap/kestrova/1/kestrova"}) {
        EXPECT_TRUE(DirectUpdateInstallation::isManagedByPackageManager(path, QProcessEnvironment())) << path;
    }
    for (const char* path : {"/usr/local/bin/kestrova", "/home/me/.local/bin/kestrova", "/opt/kestrova/kestrova"}) {
        EXPECT_FALSE(DirectUpdateInstallation::isManagedByPackageManager(path, QProcessEnvironment())) << path;
    }
}

TEST_F(DirectUpdateManagerIntegrationTest, AClickedCheckFindingAnAnnouncementShowsItAvailable)
{
    QJsonObject announcement{{QStringLiteral("version"), QStringLiteral("0.5.0")},
                             {QStringLiteral("informationOnly"), true}};
    m_server.setBody(QStringLiteral("/feed.json"), feed({announcement}));
    StatusRecorder recorder;
    DirectUpdateManager manager(configuration(), 1h);
    manager.start();
    DirectUpdateNotificationCenter::instance().postInstallRequested();
    // The first "available" would already satisfy ended(), so the wait is for the third status,
    // which the user driver posts when it is offered the item.
    ASSERT_TRUE(waitUntil([&] { return recorder.statuses.size() >= 3; }));
    processEvents(50ms);
    EXPECT_EQ(recorder.states(), (QStringList{"checking", "available", "available"}));
    EXPECT_EQ(recorder.statuses.last().value("version"), "0.5.0");
    // The driver dismissed the item, which ends the session without a download.
    EXPECT_FALSE(manager.updater()->sessionInProgress());
    EXPECT_EQ(m_server.requests(), QStringList{"/feed.json"});
}

TEST_F(DirectUpdateManagerIntegrationTest, RequestsDuringASessionAndAfterAFailedStartPostNothing)
{
    // The feed request never gets a reply, so the session is still open when the second click
    // comes.
    m_server.holdForever(QStringLiteral("/feed.json"));
    {
        StatusRecorder recorder;
        DirectUpdateManager manager(configuration(), 1h);
        manager.start();
        DirectUpdateNotificationCenter::instance().postInstallRequested();
        ASSERT_TRUE(waitUntil([&] { return manager.updater()->sessionInProgress(); }));
        DirectUpdateNotificationCenter::instance().postInstallRequested();
        processEvents(50ms);
        // The second click adds no further "checking". The manager then goes out of scope with its
        // request still unanswered.
        EXPECT_EQ(recorder.states(), QStringList{"checking"});
    }
    {
        DirectUpdaterConfiguration config = configuration();
        // An unsupported scheme makes the start fail.
        config.feedURL = QUrl(QStringLiteral("ftp://example.invalid/feed"));
        StatusRecorder recorder;
        DirectUpdateManager manager(config, 1ms);
        manager.start();
        // Checked without running the event loop, so the failure must be posted from within
        // start().
        ASSERT_EQ(recorder.statuses.size(), 1);
        EXPECT_EQ(recorder.statuses[0].value("state"), "failed");
        // A QVariantMap sorts its keys, hence this order. There is no version, as nothing has been
        // found yet.
        EXPECT_EQ(recorder.statuses[0].keys(), (QStringList{"message", "state"}));
        EXPECT_FALSE(manager.isObservingInstallRequests());
        EXPECT_FALSE(manager.isProbeScheduled());
        DirectUpdateNotificationCenter::instance().postInstallRequested();
        processEvents(20ms);
        EXPECT_EQ(recorder.statuses.size(), 1);
    }
    {
        DirectUpdaterConfiguration config = configuration();
        // An empty address means that updates are not configured, which is not a failure: nothing
        // is posted and nothing is scheduled.
        config.feedURL = QUrl();
        StatusRecorder recorder;
        DirectUpdateManager manager(config, 1ms);
        manager.start();
        processEvents(20ms);
        EXPECT_FALSE(manager.isProbeScheduled()) << "no feed, no probe";
        EXPECT_TRUE(recorder.statuses.isEmpty());
    }
}

// Calls the driver directly, in the order an updater would, with no server or session behind it.
TEST(SilentUpdateUserDriver, AnswersAndPostsAsTheDownloadGoes)
{
    DirectUpdaterConfiguration config;
    // Never started; it only carries the version and the posts. It is held by pointer so that it
    // can be destroyed partway through.
    auto manager = std::make_unique<DirectUpdateManager>(config, 1h);
    SilentUpdateUserDriver driver;
    driver.setDelegate(manager.get());
    StatusRecorder recorder;
    // One entry per status, with nullopt where the status has no progress key.
    const auto progresses = [&] {
        QList<std::optional<double>> result;
        for (const QVariantMap& info : recorder.statuses) {
            result.append(info.contains("progress") ? std::optional(info.value("progress").toDouble()) : std::nullopt);
        }
        return result;
    };

    DirectUpdateItem found;
    found.displayVersion = QStringLiteral("2.0");
    std::optional<DirectUpdateUserChoice> choice;
    driver.showUpdateFound(found, DirectUpdateCheckState{false}, [&](DirectUpdateUserChoice c) { choice = c; });
    // The same item is dismissed for a background check and installed for a clicked one.
    EXPECT_EQ(choice, DirectUpdateUserChoice::dismiss);
    EXPECT_EQ(recorder.states(), QStringList{"available"});
    driver.showUpdateFound(found, DirectUpdateCheckState{true}, [&](DirectUpdateUserChoice c) { choice = c; });
    EXPECT_EQ(choice, DirectUpdateUserChoice::install);
    EXPECT_EQ(recorder.states().last(), "installing");

    recorder.statuses.clear();
    driver.showDownloadInitiated([] { });
    driver.showDownloadDidReceiveData(10); // no length yet
    driver.showDownloadDidReceiveExpectedContentLength(1000);
    driver.showDownloadDidReceiveData(400);
    driver.showDownloadDidReceiveData(700);
    driver.showDownloadDidReceiveExpectedContentLength(1000); // a second length starts again
    driver.showDownloadDidReceiveData(250);
    // Traced: the start and the 10 bytes without a length post no fraction, then 400/1000 is 0.4,
    // 1100/1000 is capped at 1.0, and after the second length 250/1000 is 0.25. Announcing a
    // length posts nothing itself.
    EXPECT_EQ(progresses(), (QList<std::optional<double>>{std::nullopt, std::nullopt, 0.4, 1.0, 0.25}));
    // Index 2 is the first post with a fraction; its version was stored by showUpdateFound.
    EXPECT_EQ(recorder.statuses[2].value("version"), "2.0");

    std::optional<DirectUpdateUserChoice> ready;
    bool acknowledged = false;
    bool retried = false;
    manager.reset(); // the manager is gone: replies still come, nothing is posted
    recorder.statuses.clear();
    driver.showReadyToInstallAndRelaunch([&](DirectUpdateUserChoice c) { ready = c; });
    driver.showUpdaterError(QStringLiteral("x"), [&] { acknowledged = true; });
    driver.showInstallingUpdate(false, [&] { retried = true; });
    driver.showDownloadDidReceiveData(5);
    EXPECT_EQ(ready, DirectUpdateUserChoice::install);
    EXPECT_TRUE(acknowledged);
    EXPECT_FALSE(retried);
    // 250 from before plus the 5 received after the manager went: counting goes on without one.
    EXPECT_EQ(driver.receivedContentLength(), 255u);
    EXPECT_TRUE(recorder.statuses.isEmpty());
}
