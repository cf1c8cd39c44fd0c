#pragma once

#include <QByteArray>

namespace kestrova::testing {

// Removes a file or a folder with everything in it, name by name by their exact bytes: QDir (and so
// QTemporaryDir) cannot remove names that are not UTF-8.
void removeTree(const QByteArray& path);

} // namespace kestrova::testing
