/*
 * Gives terminal tests an emulator wired to plain fields: signal handlers append or count what it
 * emits while a test feeds it bytes. The fields only grow, so a test clears them between steps.
 */
#pragma once

#include "TerminalEmulator/TerminalEmulator.h"

#include <QStringList>

#include <string>

namespace kestrova::terminal_tests {

// An emulator with everything it emits recorded.
struct Probe {
    explicit Probe(int columns = 80, int rows = 24)
        : term(columns, rows)
    {
        // The handlers hold this, so a Probe must stay where it was built.
        QObject::connect(&term, &TerminalEmulator::output, [this](const QByteArray& bytes) { output += bytes; });
        QObject::connect(&term, &TerminalEmulator::directoryReported,
                         [this](const QString& directory) { directories << directory; });
        QObject::connect(&term, &TerminalEmulator::titleChanged, [this](const QString& title) { titles << title; });
        QObject::connect(&term, &TerminalEmulator::damaged, [this] { ++damageSignals; });
        QObject::connect(&term, &TerminalEmulator::bell, [this] { ++bells; });
    }

    // The explicit size lets NUL bytes inside the string through.
    void feed(const std::string& bytes) { term.receive(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))); }

    // Feeds the bytes split in two at `offset`.
    void feedSplit(const std::string& bytes, size_t offset)
    {
        feed(bytes.substr(0, offset));
        // An offset equal to the length feeds an empty second part; a larger one throws.
        feed(bytes.substr(offset));
    }

    QString text(int row) const { return term.lineText(row); }

    TerminalEmulator term;
    QByteArray output;
    QStringList directories;
    QStringList titles;
    int damageSignals = 0;
    int bells = 0;
};

inline std::string numberedLines(int count)
{
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        // A count of 2 gives 1 CR LF 2 CR LF, so the cursor ends below the last number.
        bytes += std::to_string(i) + "\r\n";
    }
    return bytes;
}

} // namespace kestrova::terminal_tests
