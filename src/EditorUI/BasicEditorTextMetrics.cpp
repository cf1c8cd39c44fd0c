#include "EditorUI/BasicEditorTextMetrics.h"

#include <QFontMetricsF>

#include <cmath>

namespace kestrova {

namespace {

constexpr double kRowHeight = 18;

} // namespace

QFont basicEditorTextFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setKerning(false);
    return font;
}

double basicEditorRowTextOffset()
{
    // The font never changes: measured once, not for every line laid out.
    static const double offset = std::round((kRowHeight - QFontMetricsF(basicEditorTextFont()).height()) / 2);
    return offset;
}

double basicEditorRowBaseline()
{
    return basicEditorRowTextOffset() + QFontMetricsF(basicEditorTextFont()).ascent();
}

} // namespace kestrova
