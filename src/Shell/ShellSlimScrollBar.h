#pragma once

class QAbstractScrollArea;

namespace kestrova {

// Gives a scroll area the panels' slim scroll bar: a thin rounded handle on a clear track.
void applySlimScrollBar(QAbstractScrollArea* area);
// The same for both of its scroll bars, with a clear corner where they meet; the grey handle reads
// on light and dark text alike.
void applySlimScrollBars(QAbstractScrollArea* area);

} // namespace kestrova
