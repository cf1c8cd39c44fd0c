#pragma once

#include <QCollator>
#include <QStringView>

#include <string>

namespace kestrova {

// The order a file browser shows names in: letter case ignored, runs of digits compared by their
// numeric value ("a2" before "a10"), accents after their base letter, with the collation rules of
// en_US whatever the process locale is, so that a listing reads the same on every machine.
//
// Names the collation holds equal ("a" and "A", "a2" and "a02") are then ordered by their UTF-16
// code units, so the order is total and never depends on the order the names arrived in.
//
// Safe to call from any thread (each thread keeps its own collator).
int localizedStandardCompare(QStringView lhs, QStringView rhs);

// The same order without the collator, for texts made only of printable ASCII with no run of more
// than 200 digits (the collator cuts longer runs into several numbers): a table of the collator's own
// weights for those characters, numbers by value, then code units. Sorting long lists of paths or
// titles is where the collator's cost per comparison dominates. comparePlainStandardOrder answers
// only for two texts that isPlainStandardOrderText accepts.
bool isPlainStandardOrderText(QStringView text);
int comparePlainStandardOrder(QStringView lhs, QStringView rhs);

// A sort key for a text isPlainStandardOrderText accepts: two keys compare byte by byte (a key that
// is the start of the other first) as comparePlainStandardOrder compares their texts, except that
// texts it tells apart only by their code units have equal keys. Made once per text, it spares a
// sort of many texts the table lookups and number scans of every comparison.
std::string plainStandardOrderKey(QStringView text);

// In one pass over `text`: whether isPlainStandardOrderText accepts it and, when it does, its
// plainStandardOrderKey appended to `keys` (left as it was otherwise). Many keys appended to one
// string cost no allocation each.
bool appendPlainStandardOrderKey(QStringView text, std::string& keys);

// A collator set up as localizedStandardCompare's: en_US, numbers by value, case ignored. A QCollator
// initialises itself lazily, so one instance belongs to one thread at a time.
QCollator makeStandardOrderCollator();

struct LocalizedStandardOrder {
    bool operator()(QStringView lhs, QStringView rhs) const { return localizedStandardCompare(lhs, rhs) < 0; }
};

} // namespace kestrova
