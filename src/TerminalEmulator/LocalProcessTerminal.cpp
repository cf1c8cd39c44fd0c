/*
 * Joins the emulator and the process by signals: program output goes into the emulator, and bytes
 * the emulator emits go back to the process. Input given to send skips the emulator. The process's
 * end and the emulator's changes are passed on as this object's own signals.
 */
#include "TerminalEmulator/LocalProcessTerminal.h"

namespace kestrova {

LocalProcessTerminal::LocalProcessTerminal(int columns, int rows, QObject* parent)
    : QObject(parent)
    , m_emulator(columns, rows)
{
    // What the emulator sends while it reads the program's output answers the program's requests;
    // anything else is the user's input.
    connect(
        &m_process, &TerminalProcess::dataReceived, this,
        [this](QByteArrayView bytes) {
            // Holds only while receive runs, so output emitted inside that call takes the
            // writeAnswer path. The connection is direct because the byte view owns no data and
            // must be read before the emitter goes on.
            m_answering = true;
            m_emulator.receive(bytes);
            m_answering = false;
        },
        Qt::DirectConnection);
    connect(&m_emulator, &TerminalEmulator::output, this, [this](const QByteArray& bytes) {
        if (m_answering) {
            m_process.writeAnswer(bytes);
        } else {
            m_process.write(bytes);
        }
    });
    connect(&m_process, &TerminalProcess::finished, this, &LocalProcessTerminal::processTerminated);
    connect(&m_emulator, &TerminalEmulator::sizeChanged, this, &LocalProcessTerminal::sizeChanged);
    connect(&m_emulator, &TerminalEmulator::titleChanged, this, &LocalProcessTerminal::titleChanged);
    connect(&m_emulator, &TerminalEmulator::directoryReported, this, &LocalProcessTerminal::directoryReported);
    connect(&m_emulator, &TerminalEmulator::bell, this, &LocalProcessTerminal::bell);
    connect(&m_emulator, &TerminalEmulator::damaged, this, &LocalProcessTerminal::damaged);
}

LocalProcessTerminal::~LocalProcessTerminal()
{
    // Done here, while the emulator and the process both still exist; members are destroyed only
    // after this body.
    m_process.terminate();
}

void LocalProcessTerminal::startProcess(const QByteArray& executable, const QByteArrayList& arguments,
                                        const QByteArrayList& environment, const QByteArray& processName,
                                        const QByteArray& workingDirectory)
{
    TerminalLaunch launch;
    launch.executable = executable;
    launch.arguments = arguments;
    launch.environment = environment;
    launch.processName = processName;
    launch.workingDirectory = workingDirectory;
    // The program starts with the emulator's current size. When start returns false, the reason is
    // shown as terminal text, since the caller gets no result.
    if (!m_process.start(launch, m_emulator.columns(), m_emulator.rows())) {
        const QByteArray message = "kestrova: cannot start " + executable + ": "
            + m_process.errorString().toUtf8() + "\r\n";
        m_emulator.receive(message);
    }
}

void LocalProcessTerminal::terminate()
{
    m_process.terminate();
}

bool LocalProcessTerminal::isProcessRunning() const
{
    return m_process.isRunning();
}

qint64 LocalProcessTerminal::processId() const
{
    return m_process.processId();
}

qsizetype LocalProcessTerminal::queuedInputBytes() const
{
    return m_process.queuedBytes();
}

void LocalProcessTerminal::send(QByteArrayView bytes)
{
    m_process.write(bytes);
}

void LocalProcessTerminal::send(const QString& text)
{
    m_process.write(text.toUtf8());
}

void LocalProcessTerminal::resize(int columns, int rows)
{
    m_emulator.resize(columns, rows);
    // Passes on the size the emulator holds after its own resize, not the requested one, so the
    // two cannot disagree.
    m_process.resize(m_emulator.columns(), m_emulator.rows());
}

QByteArrayList LocalProcessTerminal::defaultEnvironment(const QString& terminalName, bool trueColor)
{
    QByteArrayList environment;
    environment << "TERM=" + terminalName.toUtf8();
    if (trueColor) {
        environment << QByteArrayLiteral("COLORTERM=truecolor");
    }
    environment << QByteArrayLiteral("LANG=en_US.UTF-8");
    // A variable that is set but empty still gives an entry, such as "DISPLAY=". PATH is not
    // copied; without it in the launch environment, resolveExecutable searches the application's
    // own PATH.
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "USER", "HOME"}) {
        if (qEnvironmentVariableIsSet(name)) {
            environment << QByteArray(name) + '=' + qgetenv(name);
        }
    }
    return environment;
}

} // namespace kestrova
