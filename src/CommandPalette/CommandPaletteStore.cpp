#include "CommandPalette/CommandPaletteStore.h"

#include "CommandPalette/CommandPaletteBackground.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>

namespace kestrova {

namespace {

Q_LOGGING_CATEGORY(lcCommandPalette, "kestrova.commandPalette")

qint64 g_tasksInFlight = 0; // main thread only

// Counts a suspended piece of palette work for as long as it lives.
struct InFlight {
    InFlight() { ++g_tasksInFlight; }
    ~InFlight() { --g_tasksInFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

QFuture<CommandPaletteRankedItems> rankInBackground(std::shared_ptr<CommandPaletteRanker> ranker,
                                                    CommandPaletteQuery query)
{
    return QtConcurrent::run(&commandPaletteWorkPool(), [ranker = std::move(ranker), query = std::move(query)] {
        return ranker->rank(query);
    });
}

void cancel(std::shared_ptr<std::stop_source>& work)
{
    if (work) {
        work->request_stop();
        work.reset();
    }
}

} // namespace

CommandPaletteStore::CommandPaletteStore(CommandPaletteState state, CommandPaletteItemProviders providers,
                                         std::optional<CommandPaletteActionSink> actionSink, QObject* parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_providers(std::move(providers))
    , m_actionSink(std::make_shared<std::optional<CommandPaletteActionSink>>(std::move(actionSink)))
{
    // The pauses end on time (a coarse timer may fire up to a twentieth of its interval late): the
    // results follow the end of the typing pause within a frame.
    m_sourceRefreshPause.setSingleShot(true);
    m_sourceRefreshPause.setTimerType(Qt::PreciseTimer);
    m_sourceRefreshPause.setInterval(kTypingPause);
    connect(&m_sourceRefreshPause, &QTimer::timeout, this, [this] { reload(); });
    m_rankingPause.setSingleShot(true);
    m_rankingPause.setTimerType(Qt::PreciseTimer);
    m_rankingPause.setInterval(kTypingPause);
    connect(&m_rankingPause, &QTimer::timeout, this, [this] { startRanking(m_pausedRankingQuery); });
}

CommandPaletteStore::~CommandPaletteStore()
{
    cancelSourceRefresh();
    cancelRanking();
}

qint64 CommandPaletteStore::tasksInFlight()
{
    return g_tasksInFlight;
}

void CommandPaletteStore::setTypingPause(std::chrono::milliseconds pause)
{
    m_sourceRefreshPause.setInterval(pause);
    m_rankingPause.setInterval(pause);
}

bool CommandPaletteStore::isRefreshing() const
{
    return m_sourceRefreshPause.isActive() || m_sourceRefreshWork != nullptr;
}

bool CommandPaletteStore::isRanking() const
{
    return m_rankingPause.isActive() || m_rankingWork != nullptr;
}

void CommandPaletteStore::setState(CommandPaletteState state)
{
    m_state = std::move(state);
    emit changed();
}

void CommandPaletteStore::cancelSourceRefresh()
{
    m_sourceRefreshPause.stop();
    cancel(m_sourceRefreshWork);
}

void CommandPaletteStore::cancelRanking()
{
    m_rankingPause.stop();
    cancel(m_rankingWork);
}

void CommandPaletteStore::configure(CommandPaletteItemProviders providers,
                                    std::optional<CommandPaletteActionSink> actionSink)
{
    m_providers = std::move(providers);
    // Assigned in place: an activation still waiting for its turn delivers to the sink configured now.
    *m_actionSink = std::move(actionSink);
    m_sourceItems.clear();
    m_sourceItemsMode.reset();
    m_sourceNotice.reset();
    m_ranker.reset();
    refreshIfPresented();
}

void CommandPaletteStore::refreshIfPresented()
{
    if (m_state.isPresented) {
        reload();
        return;
    }
    cancelSourceRefresh();
    cancelRanking();
}

void CommandPaletteStore::present(CommandPaletteMode mode)
{
    m_choiceAwaitsEntries = false;
    CommandPaletteState next = m_navigation.present(m_state, mode);
    // The entries shown so far stay until the new ones arrive, and so does what was said of them.
    next.notice = m_state.notice;
    setState(std::move(next));
    reload();
}

void CommandPaletteStore::reload()
{
    cancelSourceRefresh();
    cancelRanking();
    auto work = std::make_shared<std::stop_source>();
    m_sourceRefreshWork = work;
    // The refresh begins on the next event-loop turn, so an operation that starts one still changes the
    // state only once even when every provider answers at once. Dropped with the store.
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work), providers = m_providers, query = m_state.query]() mutable {
            if (work->stop_requested()) {
                return;
            }
            startDetached(runSourceRefresh(QPointer<CommandPaletteStore>(this), std::move(providers), std::move(query),
                                           std::move(work)),
                          QStringLiteral("command palette refresh"));
        },
        Qt::QueuedConnection);
}

void CommandPaletteStore::dismiss()
{
    m_choiceAwaitsEntries = false;
    cancelSourceRefresh();
    cancelRanking();
    m_sourceItems.clear();
    m_sourceItemsMode.reset();
    m_sourceNotice.reset();
    m_ranker.reset();
    setState(m_navigation.dismiss(m_state));
}

void CommandPaletteStore::setQuery(const QString& text)
{
    setState(m_navigation.updateQuery(m_state, text));
    if (!m_sourceItemsMode || *m_sourceItemsMode != m_state.query.mode) {
        scheduleSourceRefresh();
    } else {
        scheduleRanking();
    }
}

void CommandPaletteStore::moveSelection(qint64 delta)
{
    // A highlight moved by hand is chosen from what is shown.
    m_choiceAwaitsEntries = false;
    setState(m_navigation.moveSelection(m_state, delta));
}

void CommandPaletteStore::activateSelected()
{
    // The choice is made among the entries of the text as typed: while they are on their way (the
    // typing pause, the providers, the ranking), what is shown is of an older text, and the choice
    // waits for them.
    if (isRefreshing() || isRanking()) {
        if (!std::exchange(m_choiceAwaitsEntries, true)) {
            emit choiceAwaited();
        }
        return;
    }
    const bool waited = std::exchange(m_choiceAwaitsEntries, false);
    const std::optional<CommandPaletteItem> selected = m_state.selectedItem();
    if (!selected) {
        return;
    }
    m_lastChoiceWaited = waited;
    CommandPaletteAction action = selected->action;
    const std::shared_ptr<std::optional<CommandPaletteActionSink>> sink = m_actionSink;
    dismiss();
    emit chosen(action);
    // Delivered once the current main-thread work is done, so the palette is closed by then. The
    // sink is read at that moment, and is still there if the store has gone meanwhile.
    QTimer::singleShot(0, QCoreApplication::instance(), [sink, action = std::move(action)] {
        if (!sink->has_value()) {
            return;
        }
        runDetached([delivery = **sink, action]() { return delivery.send(action); },
                    QStringLiteral("command palette action"));
    });
}

void CommandPaletteStore::scheduleSourceRefresh()
{
    cancelSourceRefresh();
    m_sourceRefreshPause.start();
}

void CommandPaletteStore::scheduleRanking()
{
    cancelRanking();
    m_pausedRankingQuery = m_state.query;
    m_rankingPause.start();
}

void CommandPaletteStore::startRanking(const CommandPaletteQuery& query)
{
    cancelRanking();
    if (!m_ranker) {
        m_ranker = std::make_shared<CommandPaletteRanker>(m_sourceItems);
    }
    if (m_ranker->isPrepared()) {
        const qsizetype candidates = m_ranker->candidateCount(query);
        if (candidates <= m_rankInPlaceLimit) {
            const auto threads = candidates <= kRankAloneLimit ? CommandPaletteRanker::Threads::callingOnly
                                                               : CommandPaletteRanker::Threads::shared;
            showRanked(m_ranker->rank(query, threads));
            return;
        }
    }
    auto work = std::make_shared<std::stop_source>();
    m_rankingWork = work;
    startDetached(runRanking(QPointer<CommandPaletteStore>(this), m_ranker, query, std::move(work)),
                  QStringLiteral("command palette ranking"));
}

QCoro::Task<void> CommandPaletteStore::runSourceRefresh(QPointer<CommandPaletteStore> self,
                                                        CommandPaletteItemProviders providers, CommandPaletteQuery query,
                                                        std::shared_ptr<std::stop_source> work)
{
    const InFlight inFlight;
    // The providers are held here, so replacing them meanwhile cannot delete one that is answering.
    QList<CommandPaletteItem> joined;
    QStringList notices;
    for (const std::shared_ptr<CommandPaletteItemProvider>& provider : providers) {
        if (!provider) {
            continue;
        }
        try {
            if (std::optional<QString> notice = provider->notice(query); notice && !notice->isEmpty()) {
                notices.append(std::move(*notice));
            }
            QCoro::Task<QList<CommandPaletteItem>> pending = provider->items(query);
            joined.append(co_await std::move(pending));
        } catch (const std::exception& error) {
            // Providers are not meant to fail; one that does contributes nothing rather than
            // leaving the palette loading for ever.
            qCWarning(lcCommandPalette) << "a palette provider failed:" << error.what();
        }
    }
    if (work->stop_requested() || !self) {
        co_return;
    }
    self->m_sourceItems = joined;
    self->m_sourceItemsMode = query.mode;
    self->m_sourceNotice = notices.isEmpty() ? std::nullopt : std::optional<QString>(notices.join(QStringLiteral(" · ")));
    auto ranker = std::make_shared<CommandPaletteRanker>(std::move(joined));
    self->m_ranker = ranker;

    QFuture<CommandPaletteRankedItems> ranking = rankInBackground(ranker, query);
    // The title order the typing that follows needs is worked out meanwhile.
    commandPaletteWorkPool().start([weak = std::weak_ptr<CommandPaletteRanker>(ranker)] {
        if (const std::shared_ptr<CommandPaletteRanker> alive = weak.lock()) {
            alive->prepare();
        }
    });
    const CommandPaletteRankedItems ranked = co_await ranking;
    if (work->stop_requested() || !self) {
        co_return;
    }
    self->m_sourceRefreshWork.reset();
    if (self->m_state.query != query) {
        // The user typed on while this refresh ran (its entries were of the query's mode, so typing
        // only re-ranks): this ranking is for a text no longer on screen. The fresh entries are
        // ranked again with the text shown, by the pause still running or at once.
        if (!self->m_rankingPause.isActive()) {
            self->startRanking(self->m_state.query);
        }
        co_return;
    }
    self->showRanked(ranked);
}

QCoro::Task<void> CommandPaletteStore::runRanking(QPointer<CommandPaletteStore> self,
                                                  std::shared_ptr<CommandPaletteRanker> ranker, CommandPaletteQuery query,
                                                  std::shared_ptr<std::stop_source> work)
{
    const InFlight inFlight;
    if (work->stop_requested() || !self) {
        co_return;
    }
    QFuture<CommandPaletteRankedItems> ranking = rankInBackground(std::move(ranker), std::move(query));
    const CommandPaletteRankedItems ranked = co_await ranking;
    if (work->stop_requested() || !self) {
        co_return;
    }
    self->m_rankingWork.reset();
    self->showRanked(ranked);
}

void CommandPaletteStore::showRanked(const CommandPaletteRankedItems& ranked)
{
    CommandPaletteState next = m_navigation.replaceItems(m_state, ranked);
    next.notice = m_sourceNotice;
    setState(std::move(next));
    if (m_choiceAwaitsEntries && !isRefreshing() && !isRanking()) {
        // The entries of the text as typed: the waiting choice takes the first (none, nothing).
        activateSelected();
    }
}

} // namespace kestrova
