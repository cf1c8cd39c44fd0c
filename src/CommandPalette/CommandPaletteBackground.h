#pragma once

#include <QThreadPool>

namespace kestrova {

// Where the palette ranks and builds entries: a private pool at the interface's own priority, so a
// long search elsewhere (which runs below it) never holds a ranking up. Lives until the process ends.
QThreadPool& commandPaletteWorkPool();

} // namespace kestrova
