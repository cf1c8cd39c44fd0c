#pragma once

#include <QStringView>

namespace kestrova::editor {

// Whether two texts are equal as Unicode text (canonically equivalent). Equal code units answer at
// once; otherwise only the span between their common prefix and suffix, widened to boundaries where
// normalisation cannot reach across (before an ASCII unit, or an end of the text), is normalised, so
// comparing two large texts that differ in a few places costs a scan, not two full normalisations.
bool canonicallyEqual(QStringView left, QStringView right);

// The same answer for two texts whose common prefix and suffix (as the two functions below give them)
// are already known.
bool canonicallyEqual(QStringView left, QStringView right, qsizetype prefix, qsizetype suffix);

// The number of leading UTF-16 units the two texts share.
qsizetype commonPrefixLength(QStringView left, QStringView right);

// The number of trailing UTF-16 units the two texts share, never reaching into the first `prefix`
// units of either text.
qsizetype commonSuffixLength(QStringView left, QStringView right, qsizetype prefix);

} // namespace kestrova::editor
