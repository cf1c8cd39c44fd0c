#pragma once

#include <QByteArray>

#include <optional>

namespace kestrova::atomicfilewrite {

// Where the folder open as `descriptor` is now, with every link resolved: the folder may have been
// moved or renamed since it was opened (its descriptor follows it). None when the system cannot
// tell, or the folder was removed.
std::optional<QByteArray> openFolderPath(int descriptor);

} // namespace kestrova::atomicfilewrite
