#pragma once

#include <QString>

namespace kestrova::bench {

// The text buffer's memory for a file of 10,000,000 short lines, against vim's for the same file, and
// the memory an autosave takes on top; prints the figures and their SUMMARY rows. The file is written
// into `directory` and removed after.
void hugeFileMemory(const QString& directory, qint64& sink);

} // namespace kestrova::bench
