#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"

namespace kestrova {

DirectUpdateNotificationCenter& DirectUpdateNotificationCenter::instance()
{
    // Never destroyed: observers may still disconnect from it while the process ends.
    static auto* center = new DirectUpdateNotificationCenter();
    return *center;
}

void DirectUpdateNotificationCenter::postStatus(const QVariantMap& userInfo)
{
    Q_EMIT statusDidChange(userInfo);
}

void DirectUpdateNotificationCenter::postInstallRequested()
{
    Q_EMIT installRequested();
}

} // namespace kestrova
