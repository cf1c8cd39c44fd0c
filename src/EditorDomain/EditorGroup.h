#pragma once

#include "EditorDomain/EditorTab.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace kestrova {

// One group of editor tabs: the tabs in display order (left to right), the selected tab, and the tab
// ids by recent selection, the most recent first. The group service keeps these consistent; a group
// built directly is not checked. Equal over all four fields.
// Serialised as {"id", "tabs", "activeTabID", "mruTabIDs"}; "activeTabID" is left out when nothing is
// selected and may be missing or null when read, the other keys are required.
struct EditorGroup {
    QUuid id;
    QList<EditorTab> tabs;
    std::optional<QUuid> activeTabID;
    QList<QUuid> mruTabIDs;

    EditorGroup() = default;
    EditorGroup(QUuid id, QList<EditorTab> tabs, std::optional<QUuid> activeTabID = std::nullopt,
                QList<QUuid> mruTabIDs = {})
        : id(id)
        , tabs(std::move(tabs))
        , activeTabID(activeTabID)
        , mruTabIDs(std::move(mruTabIDs))
    {
    }

    // The first tab whose id is `activeTabID`; none when nothing is selected or no tab has that id.
    std::optional<EditorTab> activeTab() const;

    JsonValue toJson() const;
    static EditorGroup fromJson(const QJsonValue& value);

    bool operator==(const EditorGroup&) const = default;
};

} // namespace kestrova
