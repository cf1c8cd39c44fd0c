#pragma once

#include "WorkspacePanel/WorkspacePanelCommandBus.h"
#include "WorkspacePanelDomain/SearchPanelState.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kestrova {

// The search tab's state. Typing is debounced: every updateQuery restarts a quiet period, and when it
// ends the store sends one search with the query as it stands then (so only the last text of a burst
// is searched). The store never searches itself; the panel model writes the outcome back with
// replaceState. Deleting the store drops a search still waiting.
//
// Main thread only. `changed` is emitted when the state takes a different value.
class SearchPanelStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingDelay{280};

    // The clock the quiet period runs on: a QTimer unless the owner hands in another (a test moves
    // one by hand). `ended` is called once when a started pause runs out without being started again.
    class TypingPause {
    public:
        virtual ~TypingPause() = default;
        virtual void start(std::chrono::milliseconds delay) = 0;
        virtual bool isActive() const = 0;
        std::function<void()> ended;
    };

    SearchPanelStore(SearchPanelState state, std::shared_ptr<WorkspacePanelCommandBus> commandBus,
                     QObject* parent = nullptr, std::unique_ptr<TypingPause> pause = nullptr);

    const SearchPanelState& state() const { return m_state; }
    const std::shared_ptr<WorkspacePanelCommandBus>& commandBus() const { return m_commandBus; }
    bool isSearchPending() const { return m_debounce->isActive(); }

    // Sets the text and clears the highlight at once; the results stay until the next search answers.
    void updateQuery(const QString& text, std::chrono::milliseconds delay = kTypingDelay);
    // Searches at once. A search still waiting is left to fire as well.
    void submit(const QString& text);
    void openResult(const WorkspacePanelSearchResult& result);
    // Moves the highlight through the results, clamped at both ends; from no (known) highlight, down
    // starts at the first result and up at the last.
    void moveSelection(qint64 offset);
    void openSelectedResult();
    void replaceState(SearchPanelState state);

signals:
    void changed();

private:
    void setState(SearchPanelState state);
    void send(const WorkspacePanelCommand& command);

    SearchPanelState m_state;
    std::shared_ptr<WorkspacePanelCommandBus> m_commandBus;
    std::unique_ptr<TypingPause> m_debounce;
};

} // namespace kestrova
