#pragma once

#include <QByteArray>

namespace kestrova {

// Where no session bus runs and none can be started, the message bus library still tries to start
// one when the window's build first asks for the bus (its first accessibility update does): it
// forks this process and searches for a launcher that is not there. The fork costs more than its
// own time: every page this process writes afterwards faults once more.
//
// connectWithoutAutolaunch() makes that first request, before the window, with an address that
// fails at once, when starting a bus is certain to fail anyway; the failed connection is kept, so
// later requests do not try again either. The environment is as before when it returns, so
// programs started later (the shells among them) see what they would have seen.
class KestrovaAppSessionBus {
public:
    // Whether the library would try to start a bus and could not: no address in `address` (the
    // session bus variable), no bus socket in the runtime folder, and no launcher program in the
    // launcher's folder or along `searchPath`.
    static bool autolaunchCannotSucceed(const QByteArray& address, const QByteArray& runtimeDirectory,
                                        const QByteArray& launcherDirectory, const QByteArray& searchPath);

    // The first request for the session bus, made now without a launch attempt where none could
    // succeed; true when it was made here.
    static bool connectWithoutAutolaunch();
};

} // namespace kestrova
