/*
 * Lets GoogleTest print editor comparison and annotation values as JSON when an assertion fails.
 * The overloads sit in the namespace beside the printed types so that argument-dependent lookup
 * finds them, and are inline so that several test sources can include this header without
 * duplicate definitions.
 */
#pragma once

#include "EditorDomain/EditorAnnotation.h"
#include "EditorDomain/EditorComparisonDocument.h"

#include <ostream>

namespace kestrova {

// Failure messages show the values in their JSON form.
inline void PrintTo(const EditorComparisonDocument& document, std::ostream* out)
{
    *out << document.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorComparisonHunk& hunk, std::ostream* out)
{
    *out << hunk.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorComparisonSide& side, std::ostream* out)
{
    *out << side.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorLineRange& range, std::ostream* out)
{
    *out << range.toJson().toJsonText().toStdString();
}
inline void PrintTo(const EditorAnnotation& annotation, std::ostream* out)
{
    *out << annotation.toJson().toJsonText().toStdString();
}

} // namespace kestrova
