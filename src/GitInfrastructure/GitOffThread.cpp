/*
 * Hands out one two-thread pool, made on first use and never deleted, so no destructor waits for
 * its tasks at exit.
 */
#include "GitInfrastructure/GitOffThread.h"

namespace kestrova {

QThreadPool& gitOutputPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setObjectName(QStringLiteral("git output"));
        return made;
    }();
    return *pool;
}

} // namespace kestrova
