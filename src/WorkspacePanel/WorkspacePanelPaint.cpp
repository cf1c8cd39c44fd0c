/*
 * Supplies the colours, fonts, symbols and hairlines that the panel views paint with. Functions
 * that take a widget resolve their colour against it at the moment of the call, so a caller should
 * ask again on each paint and not keep the result; the fixed hues take at most an opacity. The
 * status and diff helpers map a git enum value onto those colours. Symbols go through one table,
 * built on first use, that turns a symbol name into the resource path of an SVG.
 */
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include "Shell/ShellColorScheme.h"
#include "Shell/ShellIcon.h"
#include "Shell/ShellTheme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

#include <tuple>

namespace kestrova::WorkspacePanelPaint {

namespace {

// The symbols the panel views name: the panel's own icons, and the chrome's for the names it has.
const ShellIconSet& symbols()
{
    // Built on the first call and then kept for the life of the process. The rows hold pointers to
    // the two folder strings, which works because both live until the lambda returns and the
    // finished paths are new strings.
    static const ShellIconSet set = [] {
        const QString chrome = QStringLiteral(":/kestrova/icons/chrome/");
        const QString panel = QStringLiteral(":/kestrova/icons/workspace-panel/");
        const std::tuple<const char*, const QString*, const char*> rows[] = {
            {"folder", &chrome, "folder.svg"},
            {"magnifyingglass", &chrome, "search.svg"},
            {"chevron.right", &chrome, "chevron-right.svg"},
            {"chevron.down", &panel, "chevron-down.svg"},
            {"point.3.connected.trianglepath.dotted", &panel, "git-branch.svg"},
            {"arrow.clockwise", &panel, "refresh.svg"},
            {"arrow.down.circle", &panel, "circle-arrow-down.svg"},
            {"arrow.down.to.line.compact", &panel, "arrow-bar-to-down.svg"},
            {"arrow.up.to.line.compact", &panel, "arrow-bar-to-up.svg"},
            {"tray.and.arrow.down", &panel, "inbox.svg"},
            {"checkmark.square", &panel, "square-check.svg"},
            {"arrow.left.and.right", &panel, "arrows-left-right.svg"},
            {"doc.text.magnifyingglass", &panel, "file-search.svg"},
            // The file tree's rows and header.
            {"folder.fill", &panel, "folder-filled.svg"},
            {"doc.text", &panel, "file-text.svg"},
            {"doc.badge.plus", &panel, "file-plus.svg"},
            {"folder.badge.plus", &panel, "folder-plus.svg"},
            {"arrow.turn.down.right", &panel, "corner-down-right.svg"},
            {"nosign", &panel, "ban.svg"},
        };
        QHash<QString, QString> files;
        for (const auto& [name, folder, file] : rows) {
            // "folder.fill" becomes ":/kestrova/icons/workspace-panel/folder-filled.svg". A name
            // listed twice would silently take the later row, since insert replaces the value.
            files.insert(QString::fromLatin1(name), *folder + QString::fromLatin1(file));
        }
        return ShellIconSet(ShellIconSet::Kind::systemSymbols, files);
    }();
    return set;
}

// Multiplies the alpha the colour already has and does not replace it: a colour at 0.5 with
// opacity 0.5 ends at 0.25.
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace

QColor primary(const QWidget* widget, double opacity)
{
    // Full opacity gives the theme's own text colour, with whatever alpha that has. Anything lower
    // starts from pure black or white, so 0.99 is not simply the theme colour slightly faded.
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
    // There is no widget to take a scheme from, so the light variant serves in both schemes.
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
    // Sized in pixels, not points, so the text keeps its proportion to layouts that are also given
    // in pixels.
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
    // With no default case the compiler can warn when a status is added. Those that break out
    // share the secondary colour below.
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
        // Unified diffs put a backslash before notes such as "No newline at end of file".
        return QStringLiteral("\\");
    case GitDiffLineKind::context:
        break;
    }
    // A space, not an empty string, so that the prefix is one character long for each kind.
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
    // Leaves whatever the caller has already painted behind the row.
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
    // For size 10 the image is drawn 12 across, and 20/24 of that is 10. The frame gives only the
    // centre: it neither scales nor clips the image.
    const QRectF target(frame.center().x() - drawn / 2, frame.center().y() - drawn / 2, drawn, drawn);
    image->paint(painter, target, color);
}

void applyTextColor(QWidget* widget, const QColor& color)
{
    // Setting a palette makes the widget update. As this runs while the container paints, skipping
    // an unchanged colour keeps one paint from asking for the next. ButtonText is not compared, so
    // it changes only together with the other two.
    if (widget->palette().color(QPalette::WindowText) == color && widget->palette().color(QPalette::Text) == color) {
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void paintHairline(QPainter& painter, const QRectF& rect, const QColor& color, bool atTop)
{
    // The bottom line lies inside the rectangle: with top 0 and height 24 it covers 23.5 to 24.
    const double y = atTop ? rect.top() : rect.bottom() - 0.5;
    painter.fillRect(QRectF(rect.left(), y, rect.width(), 0.5), color);
}

} // namespace kestrova::WorkspacePanelPaint
