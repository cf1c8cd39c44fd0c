#pragma once

class QAbstractScrollArea;

namespace kestrova {

// Gives a scroll area the panels' slim scroll bar: a thin rounded handle on a clear track.
void applySlimScrollBar(QAbstractScrollArea* area);

} // namespace kestrova
