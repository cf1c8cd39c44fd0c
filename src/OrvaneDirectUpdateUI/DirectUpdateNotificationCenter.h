#pragma once

#include <QObject>
#include <QVariantMap>

namespace kestrova {

// Where the update manager and the toolbar buttons meet: one per process, main thread only. The two
// sides share no object but this one. Posting emits the signal synchronously, so observers see the
// notifications in posting order.
class DirectUpdateNotificationCenter : public QObject {
    Q_OBJECT

public:
    static DirectUpdateNotificationCenter& instance();

    // "DirectUpdateStatusDidChange" with its user info.
    void postStatus(const QVariantMap& userInfo);
    // "DirectUpdateInstallRequested", without user info.
    void postInstallRequested();

Q_SIGNALS:
    void statusDidChange(const QVariantMap& userInfo);
    void installRequested();

private:
    DirectUpdateNotificationCenter() = default;
};

} // namespace kestrova
