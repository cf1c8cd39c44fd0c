/*
 * Turns the loosely typed map of a status notification into a checked value, then derives from
 * that value what the button shows: label, tooltip, clickability and percentage. Reading does not
 * reject a map, because a bad entry falls back to idle or to an absent field. The derived answers
 * are computed afresh on each call, so they follow the fields without any cached copy to keep in
 * step.
 */
#include "OrvaneDirectUpdateUI/DirectUpdateStatus.h"

#include "OrvaneDirectUpdateUI/DirectUpdateNotificationKey.h"

#include <algorithm>
#include <cmath>

namespace kestrova {

namespace {

std::optional<QString> stringValue(const QVariantMap& userInfo, const char* key)
{
    const auto found = userInfo.constFind(QString::fromLatin1(key));
    // QVariant would convert a number to text on request, so the stored type is checked first: a
    // version held as the integer 3 is absent, not "3".
    if (found == userInfo.constEnd() || found->typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return found->toString();
}

} // namespace

DirectUpdateStatus DirectUpdateStatus::fromUserInfo(const QVariantMap& userInfo)
{
    DirectUpdateStatus status;
    if (const std::optional<QString> raw = stringValue(userInfo, DirectUpdateNotificationKey::state)) {
        status.state = directUpdateStateFromRawValue(*raw).value_or(DirectUpdateState::idle);
    }
    status.version = stringValue(userInfo, DirectUpdateNotificationKey::version);
    status.message = stringValue(userInfo, DirectUpdateNotificationKey::message);
    const auto progress = userInfo.constFind(QString::fromLatin1(DirectUpdateNotificationKey::progress));
    // Only a double counts, and only a finite one: a NaN or an infinity would make the percentage
    // meaningless (and its integer conversion undefined), so it shows the spinner instead.
    if (progress != userInfo.constEnd() && progress->typeId() == QMetaType::Double
        && std::isfinite(progress->toDouble())) {
        status.progress = progress->toDouble();
    }
    return status;
}

DirectUpdateStatus::Label DirectUpdateStatus::label() const
{
    switch (state) {
    case DirectUpdateState::idle:
        return Label::nothing;
    case DirectUpdateState::checking:
    case DirectUpdateState::installing:
        return Label::spinner;
    case DirectUpdateState::available:
        return Label::availableSymbol;
    case DirectUpdateState::downloading:
        // Only a download looks at progress here; a progress sent with another state stays in its
        // field but does not change the label.
        return progress ? Label::percentage : Label::spinner;
    case DirectUpdateState::failed:
        return Label::failedSymbol;
    }
    return Label::nothing;
}

QString DirectUpdateStatus::helpText() const
{
    switch (state) {
    case DirectUpdateState::idle:
        return QString();
    case DirectUpdateState::checking:
        return QStringLiteral("Checking for updates");
    case DirectUpdateState::available:
        return version ? QStringLiteral("Install update ") + *version : QStringLiteral("Install update");
    case DirectUpdateState::downloading:
        return QStringLiteral("Downloading update");
    case DirectUpdateState::installing:
        return QStringLiteral("Installing and relaunching");
    case DirectUpdateState::failed:
        return message ? *message : QStringLiteral("Update failed");
    }
    return QString();
}

bool DirectUpdateStatus::isEnabled() const
{
    return state == DirectUpdateState::available || state == DirectUpdateState::failed;
}

std::optional<QString> DirectUpdateStatus::percentageText() const
{
    if (!progress) {
        return std::nullopt;
    }
    // The clamp needs a value that is not NaN, which fromUserInfo() ensures. A progress of 1.7
    // becomes 1.0 and gives 100%, -0.2 gives 0%, and 0.004 is scaled to 0.4 and cut to 0%.
    const double clamped = std::clamp(*progress, 0.0, 1.0);
    const auto percent = static_cast<long long>(clamped * 100.0); // truncates toward zero
    return QString::number(percent) + QLatin1Char('%');
}

} // namespace kestrova
