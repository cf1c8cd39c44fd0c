/*
 * Carries one change to an editor group as a plain value, with one payload struct per operation
 * and a static function to build each case. EditorGroupService::apply visits the variant and
 * chooses the operation by payload type. Its last branch is a bare else that runs closeToRight, so
 * a case added to `Value` needs a branch of its own there, or a payload with a `tabID` would close
 * tabs.
 */
#pragma once

#include "EditorDomain/EditorTab.h"

#include <QUuid>

#include <optional>
#include <variant>

namespace kestrova {

// One change to one editor group. Equal when of the same case with equal payloads; not serialised.
struct EditorGroupCommand {
    struct Open {
        EditorTab tab;
        bool operator==(const Open&) const = default;
    };
    struct Select {
        std::optional<QUuid> tabID; // none clears the selection
        bool operator==(const Select&) const = default;
    };
    struct Close {
        QUuid tabID;
        bool operator==(const Close&) const = default;
    };
    struct Move {
        QUuid tabID;
        // The index the tab has once the move is done: with tabs A B C D, moving A to 2 gives B C
        // A D. Values outside the list are accepted here and clamped by the service.
        qsizetype to = 0;
        bool operator==(const Move&) const = default;
    };
    struct MoveToGroup {
        QUuid tabID;
        QUuid targetGroupID;
        std::optional<qsizetype> index;
        bool operator==(const MoveToGroup&) const = default;
    };
    struct CloseOthers {
        QUuid tabID; // the tab to keep
        bool operator==(const CloseOthers&) const = default;
    };
    struct CloseToRight {
        QUuid tabID; // the anchor
        bool operator==(const CloseToRight&) const = default;
    };

    using Value = std::variant<Open, Select, Close, Move, MoveToGroup, CloseOthers, CloseToRight>;
    Value value;

    static EditorGroupCommand open(EditorTab tab) { return {Open{std::move(tab)}}; }
    static EditorGroupCommand select(std::optional<QUuid> tabID) { return {Select{tabID}}; }
    static EditorGroupCommand close(QUuid tabID) { return {Close{tabID}}; }
    static EditorGroupCommand move(QUuid tabID, qsizetype to) { return {Move{tabID, to}}; }
    static EditorGroupCommand moveToGroup(QUuid tabID, QUuid targetGroupID, std::optional<qsizetype> index)
    {
        return {MoveToGroup{tabID, targetGroupID, index}};
    }
    static EditorGroupCommand closeOthers(QUuid tabID) { return {CloseOthers{tabID}}; }
    static EditorGroupCommand closeToRight(QUuid tabID) { return {CloseToRight{tabID}}; }

    // Works only while each payload struct has its own operator==, since the variant compares
    // through them.
    bool operator==(const EditorGroupCommand&) const = default;
};

} // namespace kestrova
