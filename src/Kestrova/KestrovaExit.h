#pragma once

#include <QObject>

#include <chrono>

class QSocketNotifier;

namespace kestrova {

// SIGTERM, SIGINT and SIGHUP as a request to quit: the handler only writes the signal's number into a
// pipe, and the event loop reads it and emits `requested`. A signal the process was started with
// ignored (SIGHUP under nohup) stays ignored. One per process; destroying it restores the previous
// handling.
class KestrovaExitSignals final : public QObject {
    Q_OBJECT

public:
    explicit KestrovaExitSignals(QObject* parent = nullptr);
    ~KestrovaExitSignals() override;

signals:
    void requested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

// What is left to do once the windows are gone and the event loop has ended. The event loop runs on
// while children or detached tasks remain, for at most `grace`: language servers answer "shutdown"
// and get "exit", shells end on their hang-up, their reapers collect them. Whatever child still runs
// then is killed with its process group and reaped, so no child outlives the application; the loop
// then runs for at most `afterKill` more while detached tasks (those that awaited the killed
// children) come to their ends.
void endChildProcesses(std::chrono::milliseconds grace,
                       std::chrono::milliseconds afterKill = std::chrono::milliseconds(1000));

} // namespace kestrova
