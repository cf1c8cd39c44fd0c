#include "EditorUI/BasicEditorBottomBar.h"

#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorChromeSymbols.h"
#include "Shell/ShellPlainText.h"

#include <QAction>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <numeric>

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

int EditorBottomBarPill::symbolSpace() const
{
    return m_symbolName.isEmpty() ? 0 : pillSymbolSide + pillGap;
}

int EditorBottomBarPill::widthFor(const QString& text) const
{
    const QFontMetricsF metrics(font());
    const int symbol = text.isEmpty() && !m_symbolName.isEmpty() ? pillSymbolSide : symbolSpace();
    return qCeil(pillHorizontalPadding + symbol + metrics.horizontalAdvance(text) + pillHorizontalPadding);
}

QSize EditorBottomBarPill::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double height = std::max<double>(metrics.height(), pillSymbolSide) + 2 * pillVerticalPadding;
    return QSize(widthFor(text()), qCeil(height));
}

QSize EditorBottomBarPill::minimumSizeHint() const
{
    // Room for the symbol and an ellipsis; the text is elided rather than wrapped.
    const QFontMetricsF metrics(font());
    const double width =
        pillHorizontalPadding + symbolSpace() + metrics.horizontalAdvance(QStringLiteral("…")) + pillHorizontalPadding;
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
    if (m_symbolName.isEmpty()) {
        // A choice: a plate a shade stronger than the others, so it reads as a button.
        painter.fillPath(plate, withAlpha(m_colors.textForeground, 0.08));
    } else if (const std::optional<ShellTemplateImage> symbol = editorSymbolImage(m_symbolName)) {
        symbol->paint(painter, symbolFrame, foreground);
    }
    x += symbolSpace();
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
        arrange();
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
    // The same items with new words (a server's "next try in 29 s" counts down every second): the
    // pills are relabelled in place, so the one under the pointer stays and its tooltip can show,
    // and a tooltip already shown follows the new words.
    const bool sameItems = items.size() == m_statusPills.size()
        && std::equal(items.cbegin(), items.cend(), m_statusPills.cbegin(),
                      [](const StatusItem& item, const EditorBottomBarPill* pill) { return item.symbolName == pill->symbolName(); });
    m_statusItems = std::move(items);
    if (!sameItems) {
        build();
        update();
        return;
    }
    for (qsizetype index = 0; index < m_statusItems.size(); ++index) {
        EditorBottomBarPill* pill = m_statusPills[index];
        const StatusItem& item = m_statusItems[index];
        pill->setText(oneLine(item.text));
        if (pill->toolTip() != item.toolTip) {
            pill->setToolTip(item.toolTip);
            if (QToolTip::isVisible() && pill->underMouse()) {
                shellplaintext::showToolTip(QCursor::pos(), item.toolTip, pill);
            }
        }
    }
    arrange();
}

void BasicEditorBottomBar::setStatusMessage(std::optional<EditorStatusMessage> message, StatusAction onAction)
{
    m_onStatusAction = std::move(onAction);
    if (message == m_statusMessage && m_statusShown.isValid()) {
        return;
    }
    m_statusMessage = std::move(message);
    // Another message: what was chosen of the one before answers nothing, and its own choices wait
    // until it can have been seen.
    ++m_statusSerial;
    m_statusShown.start();
    m_pressedChoice.clear();
    build();
    update();
}

bool BasicEditorBottomBar::choicesSettled() const
{
    return m_statusShown.isValid() && m_statusShown.elapsed() >= kChoiceSettleMilliseconds;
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
    // A choice may rebuild the bar while its menu is still delivering the click: the old pills and
    // menus go once control is back in the event loop.
    for (const Slot& slot : std::as_const(m_slots)) {
        if (slot.pill != nullptr) {
            slot.pill->hide();
            slot.pill->deleteLater();
        }
    }
    m_slots.clear();
    m_statusActionPills.clear();
    for (QMenu* menu : {m_themeMenu, m_layoutMenu, m_statusMenu}) {
        if (menu != nullptr) {
            menu->deleteLater();
        }
    }
    if (m_statusMenu != nullptr && m_statusMenu->isVisible()) {
        // Its choices were the message's before: they go with it.
        m_statusMenu->hide();
    }
    m_statusPill = nullptr;
    m_statusMenu = nullptr;

    m_lineCountPill = new EditorBottomBarPill(QStringLiteral("text.justify.left"), lineCountText(m_lineCount), m_colors, this);
    m_languagePill = new EditorBottomBarPill(QStringLiteral("curlybraces"), languageText(m_language), m_colors, this);
    m_themeMenuPill = new EditorBottomBarPill(symbolName(m_themeMode), displayName(m_themeMode), m_colors, this);
    m_themeMenuPill->setToolTip(detailText(m_themeMode));
    m_layoutMenuPill = new EditorBottomBarPill(symbolName(m_mode), shortTitle(m_mode), m_colors, this);
    m_layoutMenuPill->setToolTip(helpText(m_mode));

    // Who gets room first when the bar is short (see `arrange`): a save problem's text and choices,
    // then the menus, then a message, then the status items (what the language server does, so its
    // chip stays in a narrow split), and last line count and language.
    m_slots.append({m_lineCountPill, Rank::document, false});
    m_slots.append({m_languagePill, Rank::document, false});
    m_statusPills.clear();
    for (const StatusItem& item : std::as_const(m_statusItems)) {
        // One line, whatever the text holds.
        auto* pill = new EditorBottomBarPill(item.symbolName, oneLine(item.text), m_colors, this);
        pill->setToolTip(item.toolTip);
        m_slots.append({pill, Rank::status, false});
        m_statusPills.append(pill);
    }
    if (m_statusMessage) {
        const bool quiet = m_statusMessage->severity == EditorStatusMessage::Severity::information;
        // A problem is served before everything else, its choices next; a note after the menus.
        const Rank messageRank = quiet ? Rank::message : Rank::problem;
        const Rank choiceRank = quiet ? Rank::message : Rank::choice;
        m_statusPill = new EditorBottomBarPill(
            quiet ? QStringLiteral("info.circle") : QStringLiteral("exclamationmark.triangle.fill"),
            m_statusMessage->text, m_colors, this);
        // The whole reason, also when the bar shows only the short text or the sign.
        m_statusPill->setToolTip(m_statusMessage->detail.isEmpty()
                                     ? m_statusMessage->text
                                     : m_statusMessage->text + QStringLiteral("\n") + m_statusMessage->detail);
        if (m_statusMessage->severity == EditorStatusMessage::Severity::error) {
            m_statusPill->setForeground(m_colors.diagnosticErrorColor);
        } else if (m_statusMessage->severity == EditorStatusMessage::Severity::warning) {
            m_statusPill->setForeground(m_colors.diagnosticWarningColor);
        }
        m_slots.append({m_statusPill, messageRank, false});
        if (!m_statusMessage->actions.isEmpty()) {
            m_statusMenu = makeMenu(m_statusPill);
            for (const QString& title : std::as_const(m_statusMessage->actions)) {
                const quint64 serial = m_statusSerial;
                QAction* action = m_statusMenu->addAction(title);
                // The menu opens from the message's own pill, and a key or click in it comes after it opened.
                connect(action, &QAction::triggered, this,
                        [this, serial, title] { runStatusAction(serial, title, choicesSettled()); });
                // The same choice, in the bar itself.
                auto* choice = new EditorBottomBarPill(QString(), title, m_colors, this);
                choice->setForeground(m_colors.textForeground);
                choice->setCursor(Qt::PointingHandCursor);
                choice->setToolTip(title);
                connect(choice, &QAbstractButton::pressed, this, [this, choice, serial] {
                    m_pressedChoice = choice;
                    m_pressSettled = serial == m_statusSerial && choicesSettled();
                });
                connect(choice, &QAbstractButton::clicked, this, [this, choice, serial, title] {
                    const bool settled = m_pressedChoice == choice && m_pressSettled;
                    m_pressedChoice.clear();
                    runStatusAction(serial, title, settled);
                });
                m_slots.append({choice, choiceRank, false, true});
                m_statusActionPills.append(choice);
            }
        }
    }
    m_slots.append({m_themeMenuPill, Rank::menu, true});
    m_slots.append({m_layoutMenuPill, Rank::menu, true});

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
    arrange();
}

void BasicEditorBottomBar::runStatusAction(quint64 serial, const QString& title, bool pressSettled)
{
    if (serial != m_statusSerial || !pressSettled) {
        // Aimed at another message, or at this one before it could be seen.
        return;
    }
    // A copy: the callback may rebuild the bar and replace the stored one.
    if (const StatusAction callback = m_onStatusAction) {
        callback(title);
    }
}

QString BasicEditorBottomBar::oneLine(const QString& text)
{
    return text.simplified();
}

QList<int> BasicEditorBottomBar::shareWidth(const QList<WidthClaim>& claims, int available, int spacing)
{
    QList<int> widths(claims.size(), 0);
    QList<qsizetype> order(claims.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable: within a rank, left to right.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return claims[a].rank < claims[b].rank; });
    // In rank order each item takes the width it prefers while that fits. The first that does not
    // fit takes what is left, elided, when that is at least its least width; it and every item
    // ranked after it are otherwise left out.
    int used = 0;
    bool any = false;
    for (const qsizetype index : std::as_const(order)) {
        const WidthClaim& claim = claims[index];
        const int gap = any ? spacing : 0;
        if (used + gap + claim.preferred <= available) {
            widths[index] = claim.preferred;
            used += gap + claim.preferred;
            any = true;
            continue;
        }
        const int rest = available - used - gap;
        if (!claim.shorterForms.isEmpty()) {
            const auto form = std::find_if(claim.shorterForms.cbegin(), claim.shorterForms.cend(),
                                           [rest](int width) { return width <= rest; });
            if (form != claim.shorterForms.cend()) {
                widths[index] = *form;
            }
        } else if (rest >= claim.minimum && rest > 0) {
            widths[index] = rest;
        }
        break;
    }
    return widths;
}

void BasicEditorBottomBar::arrange()
{
    // The message's forms, longest first: its text, its short text, its sign alone.
    QStringList messageForms;
    if (m_statusMessage && m_statusPill != nullptr) {
        messageForms.append(m_statusMessage->text);
        if (!m_statusMessage->shortText.isEmpty() && m_statusMessage->shortText != m_statusMessage->text) {
            messageForms.append(m_statusMessage->shortText);
        }
        messageForms.append(QString());
    }
    QList<WidthClaim> claims;
    claims.reserve(m_slots.size());
    for (const Slot& slot : std::as_const(m_slots)) {
        if (slot.pill == m_statusPill && m_statusPill != nullptr) {
            QList<int> shorter;
            for (qsizetype form = 1; form < messageForms.size(); ++form) {
                shorter.append(m_statusPill->widthFor(messageForms[form]));
            }
            const int full = m_statusPill->widthFor(messageForms.first());
            claims.append({full, shorter.last(), slot.rank, shorter});
            continue;
        }
        const int preferred = slot.pill->sizeHint().width();
        // A choice is shown whole or not at all (the message's menu still offers it).
        const int least = slot.whole || slot.rank == Rank::menu ? preferred : slot.pill->minimumSizeHint().width();
        claims.append({preferred, least, slot.rank});
    }
    const QList<int> widths = shareWidth(claims, std::max(width() - 2 * kMargin, 0), kSpacing);
    for (qsizetype index = 0; index < m_slots.size(); ++index) {
        if (m_slots[index].pill != m_statusPill || m_statusPill == nullptr) {
            continue;
        }
        // The longest form that the width holds.
        for (const QString& form : std::as_const(messageForms)) {
            if (m_statusPill->widthFor(form) <= widths[index] || form.isEmpty()) {
                m_statusPill->setText(form);
                break;
            }
        }
    }
    // The menus at the right end, everything else from the left.
    int left = kMargin;
    int right = width() - kMargin;
    for (qsizetype index = m_slots.size() - 1; index >= 0; --index) {
        const Slot& slot = m_slots[index];
        if (!slot.trailing) {
            continue;
        }
        place(slot.pill, widths[index], right - widths[index]);
        if (widths[index] > 0) {
            right -= widths[index] + kSpacing;
        }
    }
    for (qsizetype index = 0; index < m_slots.size(); ++index) {
        const Slot& slot = m_slots[index];
        if (slot.trailing) {
            continue;
        }
        place(slot.pill, widths[index], left);
        if (widths[index] > 0) {
            left += widths[index] + kSpacing;
        }
    }
}

void BasicEditorBottomBar::place(EditorBottomBarPill* pill, int width, int x)
{
    if (width <= 0) {
        pill->hide();
        return;
    }
    const int height = pill->sizeHint().height();
    pill->setGeometry(x, (kHeight - height) / 2, width, height);
    pill->show();
}

void BasicEditorBottomBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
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
