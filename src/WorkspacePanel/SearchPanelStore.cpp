/*
 * Holds one state value and replaces it whole: a method that changes something copies m_state,
 * edits the copy and hands it to setState, which emits `changed` only for a real difference.
 * Commands go out after the new state is in place, so a handler the bus calls at once already sees
 * the new query or highlight. The typing pause is the one deferred path.
 */
#include "WorkspacePanel/SearchPanelStore.h"

#include <QTimer>

#include <algorithm>

namespace kestrova {

namespace {

class TimerTypingPause final : public SearchPanelStore::TypingPause {
public:
    TimerTypingPause()
    {
        m_timer.setSingleShot(true);
        // The timer is both the connection's context and a member, so the captured `this` is not
        // used once the pause is gone.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (ended) {
                ended();
            }
        });
    }
    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

SearchPanelStore::SearchPanelStore(SearchPanelState state, std::shared_ptr<WorkspacePanelCommandBus> commandBus,
                                   QObject* parent, std::unique_ptr<TypingPause> pause)
    : QObject(parent)
    , m_state(std::move(state))
    , m_commandBus(std::move(commandBus))
    , m_debounce(pause ? std::move(pause) : std::make_unique<TimerTypingPause>())
{
    // Capturing `this` holds because the store is the sole owner of the pause, and with it of this
    // callback.
    m_debounce->ended = [this] { send(WorkspacePanelCommand::search(m_state.query)); };
}

void SearchPanelStore::setState(SearchPanelState state)
{
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    emit changed();
}

void SearchPanelStore::send(const WorkspacePanelCommand& command)
{
    if (m_commandBus) {
        m_commandBus->send(command);
    }
}

void SearchPanelStore::updateQuery(const QString& text, std::chrono::milliseconds delay)
{
    SearchPanelState next = m_state;
    next.query.text = text;
    next.selectedResultID.reset();
    setState(std::move(next));
    // Started even when setState found nothing new, so entering the same text again still leads to
    // a search.
    m_debounce->start(delay);
}

void SearchPanelStore::submit(const QString& text)
{
    SearchPanelState next = m_state;
    next.query.text = text;
    next.selectedResultID.reset();
    setState(std::move(next));
    send(WorkspacePanelCommand::search(m_state.query));
}

void SearchPanelStore::openResult(const WorkspacePanelSearchResult& result)
{
    SearchPanelState next = m_state;
    next.selectedResultID = result.id;
    setState(std::move(next));
    send(WorkspacePanelCommand::openSearchResult(result.id));
}

void SearchPanelStore::moveSelection(qint64 offset)
{
    const auto& results = m_state.results;
    if (results.isEmpty()) {
        return;
    }
    const qint64 count = results.size();
    const auto found = std::find_if(results.cbegin(), results.cend(), [&](const WorkspacePanelSearchResult& r) {
        return m_state.selectedResultID == r.id;
    });
    // Without a known highlight the walk starts just outside the list. With 5 results, offset 1
    // gives -1 + 1 = 0, the first, and offset -1 gives 5 - 1 = 4, the last.
    const qint64 current =
        found != results.cend() ? qint64(found - results.cbegin()) : (offset >= 1 ? qint64(-1) : count);
    // Added in a way that cannot overflow, then clamped.
    qint64 target = offset > count ? count : (offset < -count - 1 ? -count - 1 : offset);
    target = std::clamp<qint64>(current + target, 0, count - 1);
    SearchPanelState next = m_state;
    next.selectedResultID = results.at(target).id;
    setState(std::move(next));
}

void SearchPanelStore::openSelectedResult()
{
    if (!m_state.selectedResultID) {
        return;
    }
    const auto found = std::find_if(m_state.results.cbegin(), m_state.results.cend(),
                                    [&](const WorkspacePanelSearchResult& r) { return r.id == *m_state.selectedResultID; });
    // The highlight can name a result that a later replaceState took away; then nothing is sent.
    if (found == m_state.results.cend()) {
        return;
    }
    send(WorkspacePanelCommand::openSearchResult(found->id));
}

void SearchPanelStore::replaceState(SearchPanelState state)
{
    // A running pause is left alone; when it ends, its search takes the query written here.
    setState(std::move(state));
}

} // namespace kestrova
