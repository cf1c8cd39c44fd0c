#pragma once

#include "TerminalEmulator/TerminalEmulator.h"
#include "TerminalEmulator/TerminalProcess.h"

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kestrova {

// A terminal emulator joined to a program running in a pseudo-terminal: the program's output feeds
// the emulator, the emulator's input and answers go to the program, and size changes reach both.
class LocalProcessTerminal : public QObject {
    Q_OBJECT

public:
    explicit LocalProcessTerminal(int columns = 80, int rows = 24, QObject* parent = nullptr);
    ~LocalProcessTerminal() override;

    TerminalEmulator& emulator() { return m_emulator; }
    const TerminalEmulator& emulator() const { return m_emulator; }

    // Starts `executable` with `arguments`, the environment entries (NAME=value, the whole
    // environment, as the bytes the program gets), `processName` as argument zero and `workingDirectory` (the folder's exact bytes).
    // Reports no failure:
    // a program that cannot run prints its error into the terminal and ends with 127.
    void startProcess(const QByteArray& executable, const QByteArrayList& arguments, const QByteArrayList& environment,
                      const QByteArray& processName, const QByteArray& workingDirectory);
    void terminate();
    bool isProcessRunning() const;
    qint64 processId() const;
    // Input and answers queued for a program that has not read them yet (answers past
    // TerminalProcess::MaxQueuedAnswerBytes are dropped).
    qsizetype queuedInputBytes() const;

    void send(QByteArrayView bytes);
    void send(const QString& text);
    void resize(int columns, int rows);

    // The terminal with the keys: its program's output is handed on ahead of other terminals'
    // (TerminalProcess::setPreferred).
    void setPreferred(bool preferred) { m_process.setPreferred(preferred); }
    bool isPreferred() const { return m_process.isPreferred(); }

    // The environment a program gets by default: TERM, COLORTERM (with true colour), LANG, then
    // LOGNAME, USER, DISPLAY, LC_TYPE, USER and HOME from the application's environment (their bytes)
    // when set.
    static QByteArrayList defaultEnvironment(const QString& terminalName = QStringLiteral("xterm-256color"),
                                             bool trueColor = true);

signals:
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString& title);
    void directoryReported(const QString& directory);
    void processTerminated(int exitCode);
    void bell();
    void damaged();

private:
    TerminalEmulator m_emulator;
    TerminalProcess m_process;
    bool m_answering = false;
};

} // namespace kestrova
