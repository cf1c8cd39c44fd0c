/*
 * Draws a panel's title strip and places its optional buttons. The constructor reserves room for
 * the symbol and title in the layout and puts the buttons at the right; paintEvent then draws into
 * that room, using the same constants and the first button's actual position. A change to the
 * spacing therefore has to suit both places.
 */
#include "WorkspacePanel/WorkspacePanelHeader.h"

#include "WorkspacePanel/WorkspacePanelIconButton.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QHBoxLayout>
#include <QPainter>

namespace kestrova {

namespace {

constexpr int kHorizontalPadding = 10;
constexpr int kSpacing = 8;
constexpr int kSymbolSize = 12;
constexpr int kSymbolFrame = 14;
constexpr int kTitlePixelSize = 11;

} // namespace

WorkspacePanelHeader::WorkspacePanelHeader(QString title, QString systemImage, std::function<void()> onCreateFile,
                                           std::function<void()> onCreateFolder, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_systemImage(std::move(systemImage))
{
    setFixedHeight(height);
    setAccessibleName(m_title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    row->setSpacing(kSpacing);
    // Symbol and title are painted; the layout keeps their room free.
    const QFont titleFont = WorkspacePanelPaint::font(kTitlePixelSize, QFont::DemiBold);
    // With the left margin the title starts at 10 + 14 + 8 = 32, the same x that paintEvent
    // computes. The upper-cased text is measured because that is what is painted.
    row->addSpacing(kSymbolFrame + kSpacing + QFontMetrics(titleFont).horizontalAdvance(displayedTitle()));
    row->addStretch(1);
    const auto addButton = [&](const std::function<void()>& action, const char* symbol, const char* help) {
        auto* button = new WorkspacePanelIconButton(QString::fromLatin1(symbol), 11, 20, QString::fromLatin1(help), this);
        // The action is captured by copy, since the constructor's parameters are gone by the time
        // of a click.
        connect(button, &QAbstractButton::clicked, this, [action] { action(); });
        row->addWidget(button);
        return button;
    };
    // Calling an empty std::function throws, so a button exists only where there is an action to
    // run.
    if (onCreateFile) {
        m_newFile = addButton(onCreateFile, "doc.badge.plus", "New File");
    }
    if (onCreateFolder) {
        m_newFolder = addButton(onCreateFolder, "folder.badge.plus", "New Folder");
    }
}

void WorkspacePanelHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = WorkspacePanelPaint::secondary(this);
    const QRectF symbol(kHorizontalPadding, 0, kSymbolFrame, height);
    WorkspacePanelPaint::paintSymbol(painter, m_systemImage, symbol, kSymbolSize, secondary);

    painter.setFont(WorkspacePanelPaint::font(kTitlePixelSize, QFont::DemiBold));
    painter.setPen(secondary);
    const double titleLeft = symbol.right() + kSpacing;
    // New File is added first and so lies furthest left; without it New Folder bounds the title,
    // and without either the right padding does. A header 200 wide with no buttons ends the title
    // at 200 - 10 - 8 = 182, which leaves 150 for the text.
    const QWidget* firstButton = m_newFile ? static_cast<QWidget*>(m_newFile) : m_newFolder;
    const double titleRight = (firstButton ? firstButton->geometry().left() : width() - kHorizontalPadding) - kSpacing;
    // A narrow header can put titleRight left of titleLeft; the width then stays at 0 instead of
    // going negative.
    const QRectF titleRect(titleLeft, 0, std::max(0.0, titleRight - titleLeft), height);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(displayedTitle(), Qt::ElideRight, int(titleRect.width())));

    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.1));
}

} // namespace kestrova
