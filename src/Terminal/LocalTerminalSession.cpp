#include "Terminal/LocalTerminalSession.h"

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestrova {

// UTF-8 decoded as a stream: an incomplete character at the end of one block is held back and
// completed by the next, invalid bytes become U+FFFD, and a byte-order mark is kept as text.
class LocalTerminalSession::StreamDecoder : public QStringDecoder {
public:
    StreamDecoder()
        : QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
    {
    }

    QString decode(QByteArrayView bytes) { return QStringDecoder::decode(bytes); }

    // The end of the stream: a character still incomplete becomes one U+FFFD.
    QString finish()
    {
        if (state.remainingChars == 0) {
            return {};
        }
        resetState();
        return QString(QChar::ReplacementCharacter);
    }
};

namespace {

// The shell runs in a session of its own, so its process group holds what it started; signalling
// the group leaves no orphan holding the output pipe open.
void signalShell(QProcess& process, int signal)
{
    const qint64 pid = process.processId();
    if (pid > 0 && ::kill(static_cast<pid_t>(-pid), signal) == 0) {
        return;
    }
    if (signal == SIGKILL) {
        process.kill();
    } else {
        process.terminate();
    }
}

} // namespace

QString LocalTerminalSession::shellExecutable()
{
    return QStringLiteral("/bin/zsh");
}

QStringList LocalTerminalSession::shellArguments()
{
    return {QStringLiteral("-l")};
}

QString LocalTerminalSession::trimMarker()
{
    return QStringLiteral("...\n");
}

QString LocalTerminalSession::exitNotice()
{
    return QStringLiteral("\n[terminal exited]\n");
}

LocalTerminalSession::LocalTerminalSession(QObject* parent)
    : QObject(parent)
    , m_decoder(std::make_unique<StreamDecoder>())
{
}

LocalTerminalSession::~LocalTerminalSession()
{
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            signalShell(*process, SIGKILL);
            process->waitForFinished(2000);
        }
    }
}

void LocalTerminalSession::start(const std::optional<QUrl>& cwd)
{
    stop();

    // The folder goes by its exact bytes (its name need not be UTF-8), so QProcess, which takes a
    // working directory as text, does not change into it: the folder is opened here and the child
    // changes into what was opened.
    const std::optional<LocalFilePath> requested = cwd ? LocalFilePath::fromFileURL(*cwd) : std::nullopt;
    const QByteArray directory =
        requested && !requested->isEmpty() ? requested->bytes() : LocalFilePath::home().bytes();
    replaceOutput(QStringLiteral("$ cd ") + fileNameDisplay::visibleText(fileNameEncoding::decode(directory))
                  + QLatin1Char('\n'));
    const int directoryDescriptor = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0) {
        appendPendingOutput(QStringLiteral("[failed to start terminal: chdir: ")
                            + QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("]\n"));
        setRunning(false);
        return;
    }

    auto* process = new QProcess(this);
    process->setProgram(shellExecutable());
    process->setArguments(shellArguments());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Hung up like a pane's shell when the application ends, even killed: no terminal does it here.
    // Sessions start on the main thread, which lives as long as the process.
    process->setChildProcessModifier([directoryDescriptor, parent = ::getpid()] {
        ::setsid();
        // The application ignores these; the shell and what it runs get the usual handling.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        armParentDeathSignal(parent, SIGHUP);
        if (::fchdir(directoryDescriptor) != 0) {
            ::_exit(127);
        }
    });

    m_decoder = std::make_unique<StreamDecoder>();
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process) {
            readAvailableOutput();
        }
    });
    connect(process, &QProcess::finished, this, [this, process] { handleProcessExit(process); });

    process->start();
    const bool started = process->waitForStarted();
    ::close(directoryDescriptor);
    if (!started) {
        const QString reason = process->errorString();
        disconnect(process, nullptr, this, nullptr);
        delete process;
        appendPendingOutput(QStringLiteral("[failed to start terminal: ") + reason + QStringLiteral("]\n"));
        setRunning(false);
        return;
    }
    m_process = process;
    setRunning(true);
}

void LocalTerminalSession::send(const QString& text)
{
    if (!m_process || m_process->state() != QProcess::Running) {
        return;
    }
    QStringEncoder encoder(QStringConverter::Utf8);
    const QByteArray bytes = encoder.encode(text + QLatin1Char('\n'));
    if (encoder.hasError() || bytes.isEmpty()) {
        return;
    }
    m_process->write(bytes);
}

void LocalTerminalSession::stop()
{
    if (QProcess* process = m_process) {
        disconnect(process, &QProcess::readyReadStandardOutput, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            // Its end handler stays connected: the exit notice arrives once it has ended, and the
            // handle goes with it.
            signalShell(*process, SIGTERM);
        } else {
            process->deleteLater();
        }
    }
    m_process = nullptr;
    m_decoder = std::make_unique<StreamDecoder>();
    cancelOutputFlush();
    m_pendingOutput.clear();
    m_pendingOutputUTF16Length = 0;
    setRunning(false);
}

QString LocalTerminalSession::cappedOutputTail(const QString& text)
{
    if (text.size() <= keptTail) {
        return text;
    }
    qsizetype cut = text.size() - keptTail;
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) {
        ++cut;
    }
    return trimMarker() + text.mid(cut);
}

void LocalTerminalSession::handleReadableOutput(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    const QString text = m_decoder->decode(bytes);
    if (!text.isEmpty()) {
        appendPendingOutput(text);
    }
}

void LocalTerminalSession::setOutput(const QString& output)
{
    if (output == m_output) {
        return;
    }
    m_output = output;
    emit outputChanged(m_output);
}

void LocalTerminalSession::setRunning(bool isRunning)
{
    if (isRunning == m_isRunning) {
        return;
    }
    m_isRunning = isRunning;
    emit isRunningChanged(m_isRunning);
}

void LocalTerminalSession::replaceOutput(const QString& text)
{
    cancelOutputFlush();
    m_pendingOutput.clear();
    m_pendingOutputUTF16Length = 0;
    setOutput(text.size() > trimThreshold ? cappedOutputTail(text) : text);
}

void LocalTerminalSession::appendPendingOutput(const QString& text)
{
    m_pendingOutput += text;
    m_pendingOutputUTF16Length += text.size();
    trimPendingOutputIfNeeded();
    scheduleOutputFlush();
}

void LocalTerminalSession::trimPendingOutputIfNeeded()
{
    if (m_pendingOutputUTF16Length > trimThreshold) {
        m_pendingOutput = cappedOutputTail(m_pendingOutput);
        m_pendingOutputUTF16Length = m_pendingOutput.size();
    }
}

void LocalTerminalSession::scheduleOutputFlush()
{
    if (m_outputFlushTask) {
        return;
    }
    const quint64 task = ++m_lastOutputFlushTask;
    m_outputFlushTask = task;
    // Posted, so blocks already waiting in the event loop join this batch.
    QMetaObject::invokeMethod(
        this,
        [this, task] {
            if (m_outputFlushTask == task) {
                flushPendingOutput();
            }
        },
        Qt::QueuedConnection);
}

void LocalTerminalSession::cancelOutputFlush()
{
    m_outputFlushTask.reset();
}

void LocalTerminalSession::flushPendingOutput()
{
    m_outputFlushTask.reset();
    if (m_pendingOutput.isEmpty()) {
        return;
    }
    QString output = m_output + m_pendingOutput;
    m_pendingOutput.clear();
    m_pendingOutputUTF16Length = 0;
    // Observers see one change per batch, already trimmed.
    setOutput(output.size() > trimThreshold ? cappedOutputTail(output) : output);
}

void LocalTerminalSession::readAvailableOutput()
{
    if (m_process) {
        handleReadableOutput(m_process->readAllStandardOutput());
    }
}

void LocalTerminalSession::handleProcessExit(QProcess* process)
{
    if (m_process && m_process != process) {
        // A shell replaced by a newer one: the session now reports the newer one.
        process->deleteLater();
        return;
    }
    if (process == m_process) {
        readAvailableOutput();
        const QString tail = m_decoder->finish();
        if (!tail.isEmpty()) {
            appendPendingOutput(tail);
        }
    } else {
        process->deleteLater();
    }
    setRunning(false);
    appendPendingOutput(exitNotice());
}

} // namespace kestrova
