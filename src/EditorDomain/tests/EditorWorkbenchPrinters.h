/*
 * Lets gtest print the workbench model's values as readable text in failure messages. gtest finds
 * these overloads by argument-dependent lookup, so they have to stay in the namespace of the types
 * they print and be visible wherever a test compares such values.
 */
#pragma once

#include "EditorDomain/EditorGroup.h"
#include "EditorDomain/EditorGroupID.h"
#include "EditorDomain/EditorLayout.h"
#include "EditorDomain/EditorTab.h"
#include "EditorDomain/EditorViewState.h"
#include "EditorDomain/EditorWindowState.h"

#include "TestSupport/QtPrinters.h"

#include <ostream>

// Readable gtest messages for the workbench model: each value as its compact JSON text.
namespace kestrova {

// Two different ids that share their first eight characters print alike here.
inline void PrintTo(const EditorGroupID& id, std::ostream* out)
{
    *out << id.description().left(8).toStdString();
}
inline void PrintTo(const EditorLayout& layout, std::ostream* out)
{
    *out << layout.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorTab& tab, std::ostream* out)
{
    *out << tab.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorGroup& group, std::ostream* out)
{
    *out << group.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorViewState& state, std::ostream* out)
{
    *out << state.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorWindowState& state, std::ostream* out)
{
    *out << state.toJson().toJsonText().toStdString();
}

} // namespace kestrova
