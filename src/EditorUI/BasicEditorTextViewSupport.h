#pragma once

#include <QChar>
#include <QtGlobal>
#include <qnamespace.h>

#include <cmath>

// Helpers the text view's source files share.
namespace kestrova::textViewDetail {

// Wrapped rows leave the text inset on the left and the caret margin on the right.
inline constexpr double kWrapPadding = 10 + 24;
inline constexpr int kCaretBlinkMilliseconds = 530;
// How far around an offset grapheme boundaries are looked for.
inline constexpr qint64 kGraphemeWindow = 64;
// Beyond this many coloured runs, those far from the newly coloured lines are dropped.
inline constexpr qsizetype kMaximumColorRuns = 50'000;
inline constexpr qint64 kKeptColorRunDistance = 200'000;

inline bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate() || c.isMark();
}

inline bool isCommandModifier(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
}

inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace kestrova::textViewDetail
