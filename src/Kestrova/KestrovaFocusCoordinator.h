#pragma once

#include "Kestrova/KestrovaFocusNavigationMap.h"
#include "Kestrova/KestrovaKeysMoment.h"

#include <QList>
#include <QObject>

#include <optional>

namespace kestrova {

// The focus model of one window: which surface counts as focused, which one focus was asked for,
// the map of focusable surfaces and the history of focused targets. Main thread only.
// Each setter stores silently when the value is unchanged; a real change emits its signal and `changed`.
class KestrovaFocusCoordinator : public QObject {
    Q_OBJECT

public:
    explicit KestrovaFocusCoordinator(QObject* parent = nullptr);

    const std::optional<KestrovaFocusTarget>& requestedTarget() const { return m_requestedTarget; }
    const std::optional<KestrovaFocusTarget>& focusedTarget() const { return m_focusedTarget; }
    const KestrovaFocusNavigationMap& navigationMap() const { return m_navigationMap; }
    const QList<KestrovaFocusTarget>& history() const { return m_history; }
    std::optional<qsizetype> historyIndex() const { return m_historyIndex; }

    void setRequestedTarget(const std::optional<KestrovaFocusTarget>& target);
    void setFocusedTarget(const std::optional<KestrovaFocusTarget>& target);

    // Drops entries after the history index, appends the target unless it is already last, and
    // points the index at the last entry.
    void recordHistory(const KestrovaFocusTarget& target);

    // Replaces the map. A focused target no longer on it is replaced by the first page's target
    // (none for an empty map); the requested target and the history stay.
    void updateNavigationMap(const QList<KestrovaFocusPage>& pages);

    // One step of focus: cyclic for next/previous, spatial otherwise. Nothing happens on an empty
    // map or when no target lies that way.
    void move(KestrovaFocusDirection direction);

    // Where the keys were before they went to `target`: the latest entry of the history, up to the
    // history index, that is another target and still on the map. None when there is no such entry.
    std::optional<KestrovaFocusTarget> targetBefore(const KestrovaFocusTarget& target) const;

    // Records the target, then requests and focuses it, in that order.
    void focus(const KestrovaFocusTarget& target);
    // Like `focus`, and the target's view takes the keys even when the target was requested already:
    // the keys may have gone elsewhere since, or the view now shows another place.
    void focusTakingKeys(const KestrovaFocusTarget& target);

    // Whether the keys moved to another surface, or were given to one again, after `asked`: a view
    // made for a request answered later takes the keys only when they are where they were then.
    bool keysMovedSince(KestrovaKeysMoment asked) const { return m_keysMovedAt > asked; }

Q_SIGNALS:
    void requestedTargetChanged();
    void focusedTargetChanged();
    void navigationMapChanged();
    void historyChanged();
    void changed();

private:
    void setNavigationMap(const KestrovaFocusNavigationMap& map);
    void setHistory(const QList<KestrovaFocusTarget>& history, std::optional<qsizetype> index);

    std::optional<KestrovaFocusTarget> m_requestedTarget;
    std::optional<KestrovaFocusTarget> m_focusedTarget;
    KestrovaFocusNavigationMap m_navigationMap;
    QList<KestrovaFocusTarget> m_history;
    std::optional<qsizetype> m_historyIndex;
    KestrovaKeysMoment m_keysMovedAt;
};

} // namespace kestrova
