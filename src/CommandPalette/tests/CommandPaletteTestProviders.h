/*
 * Gives palette tests item providers whose timing and outcome they control. A held call records
 * its query, adds a gate and suspends; its answer is computed only after that gate opens, so a
 * later query can finish before an earlier one. The provider must still exist when a held call
 * resumes.
 */
#pragma once

#include "CommandPalette/CommandPaletteItemProvider.h"

#include <QList>
#include <QObject>

#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestrova::testing {

// Opens once; every call waiting on it resumes.
class PaletteGate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        if (!m_isOpen) {
            m_isOpen = true;
            emit opened();
        }
    }
    bool isOpen() const { return m_isOpen; }

signals:
    void opened();

private:
    bool m_isOpen = false;
};

// Answers entries computed from the query, recording each query. While `holding`, each call waits for
// its own gate, released by the test in any order.
class ScriptedPaletteProvider : public CommandPaletteItemProvider {
public:
    using Answer = std::function<QList<CommandPaletteItem>(const CommandPaletteQuery&)>;

    explicit ScriptedPaletteProvider(Answer answer, bool holding = false)
        : m_answer(std::move(answer))
        , holding(holding)
    {
    }

    QCoro::Task<QList<CommandPaletteItem>> items(CommandPaletteQuery query) override
    {
        queries.push_back(query);
        if (holding) {
            gates.push_back(std::make_unique<PaletteGate>());
            // The gate lives on the heap, so this pointer holds when later calls grow the vector.
            PaletteGate* gate = gates.back().get();
            if (!gate->isOpen()) {
                co_await qCoro(gate, &PaletteGate::opened);
            }
        }
        co_return m_answer(query);
    }

    // Counts held calls, not queries: if holding starts after two calls, the third is 0. An index
    // without a gate throws std::out_of_range.
    void release(size_t call) { gates.at(call)->open(); }
    void releaseAll()
    {
        // Cleared first, so calls that follow a release add no gate during the loop.
        holding = false;
        for (const auto& gate : gates) {
            gate->open();
        }
    }

    std::vector<CommandPaletteQuery> queries;
    std::vector<std::unique_ptr<PaletteGate>> gates;

private:
    Answer m_answer;

public:
    bool holding = false;
};

class FailingPaletteProvider : public CommandPaletteItemProvider {
public:
    QCoro::Task<QList<CommandPaletteItem>> items(CommandPaletteQuery) override
    {
        throw std::runtime_error("index unreadable");
        // Never reached, but makes this a coroutine, so the exception surfaces when the task is
        // awaited.
        co_return QList<CommandPaletteItem>{};
    }
};

} // namespace kestrova::testing
