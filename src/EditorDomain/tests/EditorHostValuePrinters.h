#pragma once

#include "EditorDomain/EditorAnnotationKind.h"
#include "EditorDomain/EditorComparisonLineKind.h"
#include "EditorDomain/EditorLineNumberMode.h"
#include "EditorDomain/EditorLineRange.h"

#include <ostream>

// Readable gtest messages for line ranges and the enumerations of comparisons, annotations and the
// view configuration.
namespace kestrova {

inline void PrintTo(const EditorLineRange& range, std::ostream* out)
{
    *out << "lines " << range.start << '-' << range.end;
}

inline void PrintTo(EditorComparisonLineKind kind, std::ostream* out)
{
    *out << rawValue(kind).toStdString();
}

inline void PrintTo(EditorAnnotationKind kind, std::ostream* out)
{
    *out << rawValue(kind).toStdString();
}

inline void PrintTo(EditorLineNumberMode mode, std::ostream* out)
{
    *out << rawValue(mode).toStdString();
}

} // namespace kestrova
