#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorGroupID.h"
#include "EditorDomain/EditorSplitOrientation.h"

#include <utility>
#include <vector>

namespace kestrova {

// The split tree of an editor area: a leaf showing one group, or a split placing its children (in
// display order) by an orientation. Equal when of the same kind with equal leaf ids, or equal
// orientations and children equal one by one; a split with one child is not equal to that child.
// Serialised as {"group": {"_0": {"rawValue": …}}} or {"split": {"orientation", "children"}};
// exactly one of the two keys, other keys ignored.
struct EditorLayout {
    enum class Kind { group, split };

    Kind kind = Kind::group;
    EditorGroupID groupID;                                              // a leaf's group
    EditorSplitOrientation orientation = EditorSplitOrientation::horizontal; // a split's orientation
    std::vector<EditorLayout> children;                                 // a split's children

    static EditorLayout group(EditorGroupID id)
    {
        EditorLayout layout;
        layout.groupID = id;
        return layout;
    }
    static EditorLayout split(EditorSplitOrientation orientation, std::vector<EditorLayout> children)
    {
        EditorLayout layout;
        layout.kind = Kind::split;
        layout.orientation = orientation;
        layout.children = std::move(children);
        return layout;
    }

    bool isGroup() const { return kind == Kind::group; }
    bool isSplit() const { return kind == Kind::split; }

    JsonValue toJson() const;
    static EditorLayout fromJson(const QJsonValue& value);

    bool operator==(const EditorLayout& other) const;
};

} // namespace kestrova
