#include "WorkspacePanel/WorkspacePanelPaint.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellIcon.h"
#include "Shell/ShellTheme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

namespace kestrova::WorkspacePanelPaint {

namespace {

// The symbols the panel views name, over the panel's own drawings and the chrome's.
const ShellIconSet& symbols()
{
    static const ShellIconSet set(ShellIconSet::Kind::systemSymbols,
                                  {
                                      {QStringLiteral("folder"), QStringLiteral(":/kestrova/icons/chrome/folder.svg")},
                                      {QStringLiteral("magnifyingglass"),
                                       QStringLiteral(":/kestrova/icons/chrome/search.svg")},
                                      {QStringLiteral("chevron.right"),
                                       QStringLiteral(":/kestrova/icons/chrome/chevron-right.svg")},
                                      {QStringLiteral("chevron.down"), QStringLiteral(":/kestrova/icons/panel/chevron-down.svg")},
                                      {QStringLiteral("point.3.connected.trianglepath.dotted"),
                                       QStringLiteral(":/kestrova/icons/panel/git-merge.svg")},
                                      {QStringLiteral("arrow.clockwise"), QStringLiteral(":/kestrova/icons/panel/refresh.svg")},
                                      {QStringLiteral("arrow.down.circle"),
                                       QStringLiteral(":/kestrova/icons/panel/circle-arrow-down.svg")},
                                      {QStringLiteral("arrow.down.to.line.compact"),
                                       QStringLiteral(":/kestrova/icons/panel/arrow-bar-to-down.svg")},
                                      {QStringLiteral("arrow.up.to.line.compact"),
                                       QStringLiteral(":/kestrova/icons/panel/arrow-bar-to-up.svg")},
                                      {QStringLiteral("tray.and.arrow.down"), QStringLiteral(":/kestrova/icons/panel/inbox.svg")},
                                      {QStringLiteral("checkmark.square"),
                                       QStringLiteral(":/kestrova/icons/panel/square-check.svg")},
                                      {QStringLiteral("arrow.left.and.right"),
                                       QStringLiteral(":/kestrova/icons/panel/arrows-left-right.svg")},
                                      {QStringLiteral("doc.text.magnifyingglass"),
                                       QStringLiteral(":/kestrova/icons/panel/file-search.svg")},
                                      {QStringLiteral("doc.text"), QStringLiteral(":/kestrova/icons/panel/file-text.svg")},
                                      {QStringLiteral("doc"), QStringLiteral(":/kestrova/icons/panel/file.svg")},
                                      {QStringLiteral("doc.badge.plus"), QStringLiteral(":/kestrova/icons/panel/file-plus.svg")},
                                      {QStringLiteral("folder.badge.plus"),
                                       QStringLiteral(":/kestrova/icons/panel/folder-plus.svg")},
                                  });
    return set;
}

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

QColor primary(const QWidget* widget, double opacity)
{
    if (opacity >= 1.0) {
        return ShellTheme::primaryText().resolve(widget);
    }
    // Fills and hairlines: the label colour at full strength, so that the opacity means what it says.
    QColor color = ShellEnvironment::colorScheme(widget) == ShellColorScheme::dark ? QColor(255, 255, 255)
                                                                                   : QColor(0, 0, 0);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor secondary(const QWidget* widget)
{
    return ShellTheme::secondaryText().resolve(widget);
}

QColor accent(double opacity)
{
    return withAlpha(ShellTheme::accent().resolve(ShellColorScheme::light), opacity);
}

QColor green(double opacity)
{
    return withAlpha(QColor(52, 168, 83), opacity);
}

QColor red(double opacity)
{
    return withAlpha(QColor(224, 62, 54), opacity);
}

QColor orange()
{
    return QColor(240, 140, 30);
}

QColor background(const QWidget* widget)
{
    return ShellTheme::panelTint().resolve(widget);
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QFont monospaced(int pixelSize, QFont::Weight weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QColor statusColor(GitChangeStatus status, const QWidget* widget)
{
    switch (status) {
    case GitChangeStatus::added:
    case GitChangeStatus::untracked:
        return green();
    case GitChangeStatus::deleted:
        return red();
    case GitChangeStatus::conflict:
        return orange();
    case GitChangeStatus::modified:
    case GitChangeStatus::renamed:
    case GitChangeStatus::copied:
    case GitChangeStatus::typeChanged:
    case GitChangeStatus::ignored:
        break;
    }
    return secondary(widget);
}

QString diffLinePrefix(GitDiffLineKind kind)
{
    switch (kind) {
    case GitDiffLineKind::addition:
        return QStringLiteral("+");
    case GitDiffLineKind::deletion:
        return QStringLiteral("-");
    case GitDiffLineKind::metadata:
        return QStringLiteral("\\");
    case GitDiffLineKind::context:
        break;
    }
    return QStringLiteral(" ");
}

QColor diffLinePrefixColor(GitDiffLineKind kind, const QWidget* widget)
{
    switch (kind) {
    case GitDiffLineKind::addition:
        return green();
    case GitDiffLineKind::deletion:
        return red();
    case GitDiffLineKind::context:
    case GitDiffLineKind::metadata:
        break;
    }
    return secondary(widget);
}

QColor diffLineBackground(GitDiffLineKind kind)
{
    switch (kind) {
    case GitDiffLineKind::addition:
        return green(0.08);
    case GitDiffLineKind::deletion:
        return red(0.08);
    case GitDiffLineKind::context:
    case GitDiffLineKind::metadata:
        break;
    }
    return Qt::transparent;
}

bool hasSymbol(const QString& name)
{
    return symbols().image(name).has_value();
}

void paintSymbol(QPainter& painter, const QString& name, const QRectF& frame, double size, const QColor& color)
{
    const std::optional<ShellTemplateImage> image = symbols().image(name);
    if (!image) {
        return;
    }
    // The drawings leave a margin of 2 in 24 on each side: scale so the shape itself is `size` across.
    const double drawn = size * 24.0 / 20.0;
    const QRectF target(frame.center().x() - drawn / 2, frame.center().y() - drawn / 2, drawn, drawn);
    image->paint(painter, target, color);
}

void paintHairline(QPainter& painter, const QRectF& rect, const QColor& color, bool atTop)
{
    const double y = atTop ? rect.top() : rect.bottom() - 0.5;
    painter.fillRect(QRectF(rect.left(), y, rect.width(), 0.5), color);
}

} // namespace kestrova::WorkspacePanelPaint
