/*
 * Gives gtest a text form for positions, ranges, selections and languages. gtest finds PrintTo by
 * argument-dependent lookup, so the overloads share the namespace of the types, and inline lets
 * several test sources include them.
 */
#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorSelection.h"

#include "TestSupport/QtPrinters.h"

#include <ostream>

// Readable gtest messages for the editor's coordinates.
namespace kestrova {

inline void PrintTo(const EditorPosition& position, std::ostream* out)
{
    *out << position.line << ':' << position.column;
}

// A range from 3:1 to 3:9 prints as 3:1-3:9.
inline void PrintTo(const EditorRange& range, std::ostream* out)
{
    *out << range.start.line << ':' << range.start.column << '-' << range.end.line << ':' << range.end.column;
}

inline void PrintTo(const EditorSelection& selection, std::ostream* out)
{
    *out << '{' << selection.location << ", " << selection.length << '}';
}

inline void PrintTo(EditorLanguageIdentifier language, std::ostream* out)
{
    *out << rawValue(language).toStdString();
}

} // namespace kestrova
