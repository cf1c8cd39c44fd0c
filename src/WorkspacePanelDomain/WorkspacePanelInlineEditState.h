#pragma once

#include "WorkspacePanelDomain/WorkspacePanelInlineEditMode.h"

namespace kestrova {

// The open inline edit: the row showing the text field (the renamed item, or the draft row of a new
// item), the text as typed, and what a commit does. Serialised with the keys "itemID", "draftName"
// and "mode".
struct WorkspacePanelInlineEditState {
    WorkspacePanelItemID itemID;
    QString draftName;
    WorkspacePanelInlineEditMode mode;

    // The text without white space and line breaks at either end; what a commit uses.
    QString trimmedDraftName() const { return draftName.trimmed(); }

    JsonValue toJson() const;
    static WorkspacePanelInlineEditState fromJson(const QJsonValue& value);

    bool operator==(const WorkspacePanelInlineEditState&) const = default;
};

} // namespace kestrova
