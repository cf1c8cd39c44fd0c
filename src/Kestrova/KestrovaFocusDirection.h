#pragma once

#include <QString>

namespace kestrova {

// The six ways focus moves: four spatial directions and cycling through the focus map.
enum class KestrovaFocusDirection { left, right, up, down, next, previous };

QString rawValue(KestrovaFocusDirection direction);

} // namespace kestrova
