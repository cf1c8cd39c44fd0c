#pragma once

#include "AppMessaging/CommandBus.h"
#include "AppMessaging/TaskSupport.h"
#include "CommandPalette/CommandPaletteItemProvider.h"
#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteNavigationService.h"
#include "CommandPaletteDomain/CommandPaletteRanker.h"
#include "CommandPaletteDomain/CommandPaletteRankingService.h"
#include "CommandPaletteDomain/CommandPaletteState.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrova {

using CommandPaletteActionSink = CommandSink<CommandPaletteAction>;
using CommandPaletteItemProviders = QList<std::shared_ptr<CommandPaletteItemProvider>>;

// The palette's state and the work behind it. Entries come from the providers (asked in order, their
// answers joined), are ranked against the query on a background pool (a re-rank of the loaded
// entries, unless they are very many, on the main thread at once), and replace the shown entries
// only if nothing newer was asked for meanwhile. Typing waits for a pause before it re-ranks, and
// asks the providers again only when the loaded entries are not of the query's mode. Choosing an
// entry closes the palette and hands its action to the action sink on a later event-loop turn; the
// store never carries an action out itself.
//
// Two pieces of work can be current: the source refresh (the providers, then a ranking) and the
// re-rank of the loaded entries, each possibly still in its typing pause. Starting one cancels the one
// it replaces; cancelled work may still finish in the background, but never writes to the store.
// Deleting the store at any moment is safe: pending work then ends without effect.
//
// Main thread only. Every assignment of the state emits `changed`, and each operation assigns it at
// most once.
class CommandPaletteStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTypingPause{80};
    // A re-rank scoring at most kRankAloneLimit entries runs on the main thread alone, at once: it
    // takes under a millisecond, less than handing it to a worker thread and back costs on a busy
    // machine. Up to the in-place limit (kRankInPlaceLimit unless set), the main thread scores
    // alongside the ranker's threads, a few milliseconds at most; only larger ones go to the
    // background, where they may be cancelled.
    static constexpr qsizetype kRankAloneLimit = 16384;
    static constexpr qsizetype kRankInPlaceLimit = qsizetype(1) << 18;

    explicit CommandPaletteStore(CommandPaletteState state = {}, CommandPaletteItemProviders providers = {},
                                 std::optional<CommandPaletteActionSink> actionSink = std::nullopt,
                                 QObject* parent = nullptr);
    ~CommandPaletteStore() override;

    const CommandPaletteState& state() const { return m_state; }
    const CommandPaletteItemProviders& providers() const { return m_providers; }
    const std::optional<CommandPaletteActionSink>& actionSink() const { return *m_actionSink; }
    // Everything the providers answered in the last completed refresh, unranked, and the mode it was
    // loaded for (none when nothing is loaded).
    const QList<CommandPaletteItem>& sourceItems() const { return m_sourceItems; }
    std::optional<CommandPaletteMode> sourceItemsMode() const { return m_sourceItemsMode; }
    // Whether a source refresh (or the pause before one) is current.
    bool isRefreshing() const;
    // Whether a re-rank of the loaded entries (or the pause before one) is current.
    bool isRanking() const;
    // Whether the loaded entries' title order, worked out in the background after they arrive, is
    // ready for the rankings that follow.
    bool isTitleOrderReady() const { return m_ranker && m_ranker->isPrepared(); }

    // New providers and sink; the loaded entries are dropped, and reloaded at once when presented.
    void configure(CommandPaletteItemProviders providers, std::optional<CommandPaletteActionSink> actionSink);
    // Reloads when presented; otherwise only cancels pending work.
    void refreshIfPresented();
    // Opens in `mode` with an empty query (the entries shown so far stay until the new ones arrive)
    // and reloads.
    void present(CommandPaletteMode mode);
    // Asks the providers again for the current query.
    void reload();
    // Closes, cancels pending work and drops the loaded entries.
    void dismiss();
    // The new text, highlight back on the first entry; after a pause, a re-rank of the loaded entries,
    // or a reload when they are not of the query's mode.
    void setQuery(const QString& text);
    void moveSelection(qint64 delta);
    // Closes and delivers the highlighted entry's action; nothing at all when nothing is highlighted.
    // `chosen` tells of the action at once, before this returns; the sink gets it on a later turn.
    // While the entries of the text as typed are still on their way, the choice waits for them and
    // then takes the highlighted one (the first); a move of the highlight, closing or opening again
    // drops it.
    void activateSelected();
    // Whether a choice waits for the entries of the text as typed.
    bool choiceAwaitsEntries() const { return m_choiceAwaitsEntries; }
    // Whether the choice last made (the last `chosen`) waited for its entries after its Return.
    bool lastChoiceWaited() const { return m_lastChoiceWaited; }

    // Palette work still suspended somewhere, including work of stores already deleted.
    static qint64 tasksInFlight();

    // How long typing must pause before the work it asks for starts; kTypingPause unless set (the
    // benchmarks time each keystroke's work without the pause).
    void setTypingPause(std::chrono::milliseconds pause);
    // How many entries a re-rank may score on the main thread (the tests of background ranking lower
    // it).
    void setRankInPlaceLimit(qsizetype limit) { m_rankInPlaceLimit = limit; }

signals:
    void changed();
    // An entry was chosen: sent while the choice is made, the palette already closed, before any
    // later key or repaint, for what must not wait for the action's delivery (where the next keys
    // go, work that may start early).
    void chosen(const CommandPaletteAction& action);
    // A choice was made before the entries of the text as typed arrived, and waits for them: the
    // keys typed from now on follow the choice, not the text (which they would change).
    void choiceAwaited();

private:
    void setState(CommandPaletteState state);
    void cancelSourceRefresh();
    void cancelRanking();
    void scheduleSourceRefresh();
    void scheduleRanking();
    void startRanking(const CommandPaletteQuery& query);
    // Shows ranked entries of the loaded ones, with the notice their sources gave.
    void showRanked(const CommandPaletteRankedItems& ranked);

    static QCoro::Task<void> runSourceRefresh(QPointer<CommandPaletteStore> self, CommandPaletteItemProviders providers,
                                              CommandPaletteQuery query, std::shared_ptr<std::stop_source> work);
    static QCoro::Task<void> runRanking(QPointer<CommandPaletteStore> self, std::shared_ptr<CommandPaletteRanker> ranker,
                                        CommandPaletteQuery query, std::shared_ptr<std::stop_source> work);

    CommandPaletteState m_state;
    CommandPaletteItemProviders m_providers;
    // Shared with activations under way, which deliver to the sink even after the store is gone.
    std::shared_ptr<std::optional<CommandPaletteActionSink>> m_actionSink;
    CommandPaletteNavigationService m_navigation;
    CommandPaletteRankingService m_ranking;

    QTimer m_sourceRefreshPause;
    std::shared_ptr<std::stop_source> m_sourceRefreshWork;
    QTimer m_rankingPause;
    CommandPaletteQuery m_pausedRankingQuery;
    std::shared_ptr<std::stop_source> m_rankingWork;
    bool m_choiceAwaitsEntries = false;
    bool m_lastChoiceWaited = false;
    qsizetype m_rankInPlaceLimit = kRankInPlaceLimit;

    QList<CommandPaletteItem> m_sourceItems;
    std::optional<CommandPaletteMode> m_sourceItemsMode;
    // The providers' notices on the loaded entries, joined.
    std::optional<QString> m_sourceNotice;
    // Ranks `m_sourceItems`, remembering its last matches for the next keystroke; replaced with them.
    std::shared_ptr<CommandPaletteRanker> m_ranker;
};

} // namespace kestrova
