#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <limits>

namespace kestrova {

// A delay as a QTimer interval: whole milliseconds, rounded up, within an int.
inline int timerMilliseconds(std::chrono::nanoseconds delay)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    return int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max()));
}

} // namespace kestrova
