#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorGroup.h"
#include "EditorDomain/EditorGroupID.h"
#include "EditorDomain/EditorLayout.h"
#include "EditorDomain/EditorViewState.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace kestrova {

// The whole arrangement of one editor area: the split tree, every group by its id, the focused group,
// the groups by recent focus (most recent first) and the last view state of each document, keyed by
// the URL its tabs show. The layout service keeps the fields consistent; nothing here checks them.
// Equal over the five fields.
//
// Serialised as {"layout", "focusedGroupID", "mruGroupIDs", "groups", "viewStates"}: "focusedGroupID"
// only when a group has focus (missing or null reads as none); "groups" an array of {"group": group},
// each filed under its own id; "viewStates" an array of {"url", "state"}. The arrays are written in id
// and URL order; reading them does not depend on order. A group id or URL found twice fails decoding.
struct EditorWindowState {
    EditorLayout layout;
    QHash<EditorGroupID, EditorGroup> groups;
    std::optional<EditorGroupID> focusedGroupID;
    QList<EditorGroupID> mruGroupIDs;
    QHash<QUrl, EditorViewState> viewStates;

    EditorWindowState() = default;
    EditorWindowState(EditorLayout layout, QHash<EditorGroupID, EditorGroup> groups,
                      std::optional<EditorGroupID> focusedGroupID, QList<EditorGroupID> mruGroupIDs,
                      QHash<QUrl, EditorViewState> viewStates)
        : layout(std::move(layout))
        , groups(std::move(groups))
        , focusedGroupID(focusedGroupID)
        , mruGroupIDs(std::move(mruGroupIDs))
        , viewStates(std::move(viewStates))
    {
    }

    // The group stored under `focusedGroupID`; none when nothing has focus or the id names no group.
    std::optional<EditorGroup> focusedGroup() const;

    // False when a view state holds a non-finite offset, which has no JSON form.
    bool isEncodable() const;

    JsonValue toJson() const;
    static EditorWindowState fromJson(const QJsonValue& value);

    bool operator==(const EditorWindowState&) const = default;
};

} // namespace kestrova
