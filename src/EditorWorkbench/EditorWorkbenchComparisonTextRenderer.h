#pragma once

#include "EditorDomain/EditorComparisonDocument.h"

#include <QString>

namespace kestrova {

// A comparison as the plain text its editor shows: per hunk its header, then each line with a prefix
// by kind (" " context, "+" insertion, "-" deletion, none for metadata), all joined by "\n" with no
// line end after the last. The title and the two side texts are not part of it.
namespace EditorWorkbenchComparisonTextRenderer {

QString render(const EditorComparisonDocument& document);

} // namespace EditorWorkbenchComparisonTextRenderer

} // namespace kestrova
