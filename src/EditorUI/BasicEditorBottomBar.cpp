#include "EditorUI/BasicEditorBottomBar.h"

#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorChromeSymbols.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <algorithm>

namespace kestrova {

namespace {

constexpr int pillSymbolSide = 10;
constexpr int pillGap = 4;
constexpr int pillHorizontalPadding = 6;
constexpr int pillVerticalPadding = 2;
constexpr double pillCornerRadius = 4;

QFont pillFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

QIcon symbolIcon(const QString& name, QColor color)
{
    const std::optional<ShellTemplateImage> image = editorSymbolImage(name);
    if (!image) {
        return {};
    }
    return QIcon(QPixmap::fromImage(image->render(QSize(32, 32), color)));
}

QPalette menuPalette(const EditorThemePalette& colors, const QPalette& base)
{
    QPalette palette = base;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, colors.gutterBackground);
        palette.setColor(group, QPalette::Base, colors.gutterBackground);
        palette.setColor(group, QPalette::WindowText, colors.textForeground);
        palette.setColor(group, QPalette::Text, colors.textForeground);
        palette.setColor(group, QPalette::ButtonText, colors.textForeground);
        palette.setColor(group, QPalette::Highlight, withAlpha(colors.foldingIndicatorColor, 0.18));
        palette.setColor(group, QPalette::HighlightedText, colors.textForeground);
        palette.setColor(group, QPalette::ToolTipBase, colors.gutterBackground);
        palette.setColor(group, QPalette::ToolTipText, colors.textForeground);
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, colors.lineNumberColor);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colors.lineNumberColor);
    return palette;
}

} // namespace

EditorBottomBarPill::EditorBottomBarPill(QString symbolName, QString text, const EditorThemePalette& colors,
                                         QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(std::move(symbolName))
    , m_colors(colors)
{
    setText(text);
    setFont(pillFont());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void EditorBottomBarPill::setForeground(QColor color)
{
    m_foreground = color;
    update();
}

QSize EditorBottomBarPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width = pillHorizontalPadding + pillSymbolSide + pillGap
        + metrics.horizontalAdvance(text()) + pillHorizontalPadding;
    const double height = std::max<double>(metrics.height(), pillSymbolSide) + 2 * pillVerticalPadding;
    return QSize(qCeil(width), qCeil(height));
}

QSize EditorBottomBarPill::minimumSizeHint() const
{
    // Room for the symbol and an ellipsis; the text is elided rather than wrapped.
    const QFontMetricsF metrics(font());
    const double width = pillHorizontalPadding + pillSymbolSide + pillGap
        + metrics.horizontalAdvance(QStringLiteral("…")) + pillHorizontalPadding;
    return QSize(qCeil(width), sizeHint().height());
}

void EditorBottomBarPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath plate;
    plate.addRoundedRect(bounds, pillCornerRadius, pillCornerRadius);
    painter.fillPath(plate, withAlpha(m_colors.textForeground, 0.06));

    const QColor foreground = m_foreground.value_or(m_colors.lineNumberColor);
    double x = pillHorizontalPadding;
    const QRectF symbolFrame(x, (bounds.height() - pillSymbolSide) / 2, pillSymbolSide, pillSymbolSide);
    if (const std::optional<ShellTemplateImage> symbol = editorSymbolImage(m_symbolName)) {
        symbol->paint(painter, symbolFrame, foreground);
    }
    x += pillSymbolSide + pillGap;
    const QRectF textFrame(x, 0, std::max(0.0, bounds.width() - x - pillHorizontalPadding), bounds.height());
    painter.setFont(font());
    painter.setPen(foreground);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textFrame.width());
    painter.drawText(textFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

BasicEditorBottomBar::BasicEditorBottomBar(qint64 lineCount, EditorLanguageIdentifier language,
                                           EditorLineLayoutMode mode, EditorThemeMode themeMode,
                                           const EditorTheme& theme, ThemeSelection onSelectTheme,
                                           ModeSelection onSelectMode, QWidget* parent)
    : QWidget(parent)
    , m_lineCount(lineCount)
    , m_language(language)
    , m_mode(mode)
    , m_themeMode(themeMode)
    , m_colors(theme.colors())
    , m_onSelectTheme(std::move(onSelectTheme))
    , m_onSelectMode(std::move(onSelectMode))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    build();
}

void BasicEditorBottomBar::rebuild(qint64 lineCount, EditorLanguageIdentifier language, EditorLineLayoutMode mode,
                                   EditorThemeMode themeMode, const EditorTheme& theme, ThemeSelection onSelectTheme,
                                   ModeSelection onSelectMode)
{
    // A new line count alone (every Return) relabels its pill; anything else builds the bar again.
    const bool onlyLineCount = m_lineCountPill != nullptr && language == m_language && mode == m_mode
        && themeMode == m_themeMode && theme.colors() == m_colors;
    m_lineCount = lineCount;
    m_language = language;
    m_mode = mode;
    m_themeMode = themeMode;
    m_colors = theme.colors();
    m_onSelectTheme = std::move(onSelectTheme);
    m_onSelectMode = std::move(onSelectMode);
    if (onlyLineCount) {
        m_lineCountPill->setText(lineCountText(m_lineCount));
        return;
    }
    build();
    update();
}

void BasicEditorBottomBar::setStatusItems(QList<StatusItem> items)
{
    if (items == m_statusItems) {
        return;
    }
    m_statusItems = std::move(items);
    build();
    update();
}

void BasicEditorBottomBar::setStatusMessage(std::optional<EditorStatusMessage> message, StatusAction onAction)
{
    m_statusMessage = std::move(message);
    m_onStatusAction = std::move(onAction);
    build();
    update();
}

QString BasicEditorBottomBar::lineCountText(qint64 lineCount)
{
    return QString::number(lineCount) + QStringLiteral(" lines");
}

QString BasicEditorBottomBar::languageText(EditorLanguageIdentifier language)
{
    if (const std::optional<EditorLanguageDefinition> definition = EditorLanguageRegistry::shared().definition(language)) {
        return definition->displayName;
    }
    return rawValue(language);
}

void BasicEditorBottomBar::build()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A choice may rebuild the bar while its menu is still delivering the click: the old pills and
    // menus go once control is back in the event loop.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (QMenu* menu : {m_themeMenu, m_layoutMenu, m_statusMenu}) {
        if (menu != nullptr) {
            menu->deleteLater();
        }
    }
    m_statusPill = nullptr;
    m_statusMenu = nullptr;

    m_lineCountPill = new EditorBottomBarPill(QStringLiteral("text.justify.left"), lineCountText(m_lineCount), m_colors, this);
    m_languagePill = new EditorBottomBarPill(QStringLiteral("curlybraces"), languageText(m_language), m_colors, this);
    m_themeMenuPill = new EditorBottomBarPill(symbolName(m_themeMode), displayName(m_themeMode), m_colors, this);
    m_themeMenuPill->setToolTip(detailText(m_themeMode));
    m_layoutMenuPill = new EditorBottomBarPill(symbolName(m_mode), shortTitle(m_mode), m_colors, this);
    m_layoutMenuPill->setToolTip(helpText(m_mode));

    // Line count and language may shrink (eliding their text); the menus keep their size.
    m_lineCountPill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_languagePill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_themeMenuPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_layoutMenuPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    row->addWidget(m_lineCountPill, 0, Qt::AlignVCenter);
    row->addWidget(m_languagePill, 0, Qt::AlignVCenter);
    m_statusPills.clear();
    for (const StatusItem& item : std::as_const(m_statusItems)) {
        auto* pill = new EditorBottomBarPill(item.symbolName, item.text, m_colors, this);
        pill->setToolTip(item.toolTip);
        pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row->addWidget(pill, 0, Qt::AlignVCenter);
        m_statusPills.append(pill);
    }
    if (m_statusMessage) {
        const bool quiet = m_statusMessage->severity == EditorStatusMessage::Severity::information;
        m_statusPill = new EditorBottomBarPill(
            quiet ? QStringLiteral("info.circle") : QStringLiteral("exclamationmark.triangle.fill"),
            m_statusMessage->text, m_colors, this);
        m_statusPill->setToolTip(m_statusMessage->detail.isEmpty() ? m_statusMessage->text : m_statusMessage->detail);
        m_statusPill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        if (m_statusMessage->severity == EditorStatusMessage::Severity::error) {
            m_statusPill->setForeground(m_colors.diagnosticErrorColor);
        } else if (m_statusMessage->severity == EditorStatusMessage::Severity::warning) {
            m_statusPill->setForeground(m_colors.diagnosticWarningColor);
        }
        row->addWidget(m_statusPill, 1, Qt::AlignVCenter);
        if (!m_statusMessage->actions.isEmpty()) {
            m_statusMenu = makeMenu(m_statusPill);
            for (const QString& title : std::as_const(m_statusMessage->actions)) {
                QAction* action = m_statusMenu->addAction(title);
                connect(action, &QAction::triggered, this, [this, title] {
                    if (const StatusAction callback = m_onStatusAction) {
                        callback(title);
                    }
                });
            }
        }
    }
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_themeMenuPill, 0, Qt::AlignVCenter);
    row->addWidget(m_layoutMenuPill, 0, Qt::AlignVCenter);

    m_themeMenu = makeMenu(m_themeMenuPill);
    for (EditorThemeMode item : allEditorThemeModes()) {
        const QString symbol = item == m_themeMode ? QStringLiteral("checkmark") : symbolName(item);
        QAction* action = m_themeMenu->addAction(symbolIcon(symbol, m_colors.textForeground), menuTitle(item));
        action->setData(symbol);
        connect(action, &QAction::triggered, this, [this, item] {
            // A copy, since the callback may rebuild the bar and replace the stored one.
            if (const ThemeSelection callback = m_onSelectTheme) {
                callback(item);
            }
        });
    }
    m_layoutMenu = makeMenu(m_layoutMenuPill);
    for (EditorLineLayoutMode item : allEditorLineLayoutModes()) {
        const QString symbol = item == m_mode ? QStringLiteral("checkmark") : symbolName(item);
        QAction* action = m_layoutMenu->addAction(symbolIcon(symbol, m_colors.textForeground), shortTitle(item));
        action->setData(symbol);
        connect(action, &QAction::triggered, this, [this, item] {
            if (const ModeSelection callback = m_onSelectMode) {
                callback(item);
            }
        });
    }
}

QMenu* BasicEditorBottomBar::makeMenu(EditorBottomBarPill* pill)
{
    auto* menu = new QMenu(this);
    menu->setPalette(menuPalette(m_colors, menu->palette()));
    menu->setFont(pillFont());
    connect(pill, &QAbstractButton::clicked, menu, [menu, pill] {
        menu->popup(pill->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height() + 2));
    });
    return menu;
}

void BasicEditorBottomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colors.gutterBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width(), 0.5), withAlpha(m_colors.lineNumberColor, 0.22));
}

} // namespace kestrova
