#pragma once

#include <QString>
#include <QStringView>

namespace kestrova::fileNameDisplay {

// A file name or path as people see it, so that two different names never look the same. The name
// itself (and what is done with it) is unchanged; only the text drawn differs:
// - control characters show as visible escapes: "\n", "\r", "\t", "\x1B" (ESC), "\u0085" (C1);
// - bidirectional embeddings, overrides, isolates and marks show as "\u202E" and the like, so a
//   name cannot draw itself reversed;
// - line and paragraph separators show as "\u2028" and "\u2029";
// - a byte that is not UTF-8 (held as an escape, see fileNameEncoding) shows as "\xFF", apart from
//   the character U+FFFD, which is drawn as itself.
// Text without any of these comes back unchanged.
QString visibleText(QStringView name);

} // namespace kestrova::fileNameDisplay
