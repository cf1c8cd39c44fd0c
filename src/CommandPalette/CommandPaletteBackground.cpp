/*
 * Creates one shared thread pool on first use; the static initialiser configures it exactly once,
 * even when several threads call together.
 */
#include "CommandPalette/CommandPaletteBackground.h"

#include <QThread>

#include <algorithm>

namespace kestrova {

QThreadPool& commandPaletteWorkPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        // Eight ideal threads give four here; one or two still give two.
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        pool.setThreadPriority(QThread::NormalPriority);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

} // namespace kestrova
