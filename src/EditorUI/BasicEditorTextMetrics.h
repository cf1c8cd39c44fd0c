#pragma once

#include <QFont>

namespace kestrova {

// The editor text's font: 11-pixel DejaVu Sans Mono (any monospaced font where it is missing).
QFont basicEditorTextFont();
// Where the text's baseline lies below the top of an 18-point row: the font is centred in the row.
// The gutter puts its line numbers on the same baseline.
double basicEditorRowBaseline();
// The top of the text's line box within a row.
double basicEditorRowTextOffset();

} // namespace kestrova
