/*
 * Shows the latest update status as a toolbar button and turns clicks into install requests.
 * Posted statuses reach applyStatus(), which replaces the stored status and calls refresh() to
 * bring tooltip, enabled flag, size, visibility and spinner timer in line with it. Painting reads
 * the same stored status, so a change to it needs a refresh() afterwards. Both directions go
 * through the shared notification center, so the button has no direct link to the update manager.
 */
#include "OrvaneDirectUpdateUI/DirectUpdateToolbarButton.h"

#include "OrvaneDirectUpdateUI/DirectUpdateNotificationCenter.h"
#include "Shell/ShellIcon.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace kestrova {

namespace {

constexpr int kSpinnerSteps = 12;
constexpr double kSymbolPointSize = 13;

} // namespace

DirectUpdateToolbarButton::DirectUpdateToolbarButton(double size, ShellThemeColor accent, ShellThemeColor failedColor,
                                                     QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_accent(std::move(accent)), m_failedColor(std::move(failedColor))
{
    setFocusPolicy(Qt::NoFocus);
    // A disabled button ignores mouse events, and they would otherwise travel on to the parent
    // widget.
    setAttribute(Qt::WA_NoMousePropagation);
    m_spinner.setInterval(spinnerIntervalMs);
    // Twelve steps of 80 ms make one turn in about 0.96 s. The modulo keeps the step in 0 ... 11,
    // which the spoke arithmetic in paintEvent() relies on.
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % kSpinnerSteps;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &DirectUpdateToolbarButton::requestInstall);
    connect(&DirectUpdateNotificationCenter::instance(), &DirectUpdateNotificationCenter::statusDidChange, this,
            &DirectUpdateToolbarButton::applyStatus);
    // Applies the initial idle status, so the button starts hidden and disabled.
    refresh();
}

void DirectUpdateToolbarButton::applyStatus(const QVariantMap& userInfo)
{
    m_status = DirectUpdateStatus::fromUserInfo(userInfo);
    refresh();
}

// The state is not checked here: a click gets this far only while refresh() has left the button
// enabled, but a direct call posts in any state.
void DirectUpdateToolbarButton::requestInstall()
{
    DirectUpdateNotificationCenter::instance().postInstallRequested();
}

QSize DirectUpdateToolbarButton::sizeHint() const
{
    const int side = qRound(m_size);
    if (m_status.label() == DirectUpdateStatus::Label::percentage) {
        // The percentage gets at least 28 pixels of width: a size of 26 gives 28 x 26, while the
        // other labels stay 26 x 26.
        return QSize(std::max(side, 28), side);
    }
    return QSize(side, side);
}

void DirectUpdateToolbarButton::refresh()
{
    const DirectUpdateStatus::Label label = m_status.label();
    setToolTip(m_status.helpText());
    setEnabled(m_status.isEnabled());
    setFixedSize(sizeHint());
    setVisible(label != DirectUpdateStatus::Label::nothing);
    if (label == DirectUpdateStatus::Label::spinner) {
        // Starting a running timer would restart its interval, so statuses that arrive less than
        // 80 ms apart would hold the spinner still.
        if (!m_spinner.isActive()) {
            m_spinner.start();
        }
    } else {
        m_spinner.stop();
    }
    update();
}

void DirectUpdateToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QColor secondary = ShellTheme::secondaryText().resolve(this);
    switch (m_status.label()) {
    case DirectUpdateStatus::Label::nothing:
        return;
    case DirectUpdateStatus::Label::spinner: {
        // A small indeterminate indicator: twelve spokes, the leading one darkest.
        const QPointF centre = bounds.center();
        const double outer = std::min(bounds.width(), bounds.height()) * 0.30;
        const double inner = outer * 0.45;
        for (int i = 0; i < kSpinnerSteps; ++i) {
            QColor spoke = secondary;
            // Counts how many steps ago the spoke led; adding the step count avoids a negative
            // remainder. At step 2, spoke 5 has age (2 - 5 + 12) % 12 = 9 and keeps 37% of the
            // alpha, and the oldest, age 11, keeps 23%.
            const int age = (m_spinnerStep - i + kSpinnerSteps) % kSpinnerSteps;
            spoke.setAlphaF(float(secondary.alphaF() * (1.0 - 0.07 * age)));
            painter.save();
            painter.translate(centre);
            painter.rotate(360.0 * i / kSpinnerSteps);
            painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
            painter.restore();
        }
        return;
    }
    case DirectUpdateStatus::Label::percentage: {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(secondary);
        painter.drawText(bounds, Qt::AlignCenter, m_status.percentageText().value_or(QString()));
        return;
    }
    case DirectUpdateStatus::Label::availableSymbol:
    case DirectUpdateStatus::Label::failedSymbol: {
        const bool available = m_status.label() == DirectUpdateStatus::Label::availableSymbol;
        const QString name = available ? QStringLiteral("arrow.down.circle.fill")
                                       : QStringLiteral("exclamationmark.triangle.fill");
        const QColor colour = (available ? m_accent : m_failedColor).resolve(this);
        // Without an image for the symbol nothing is drawn, though the button keeps its size and
        // stays clickable.
        if (const std::optional<ShellTemplateImage> image = ShellIconSet::systemSymbols().image(name)) {
            QRectF target(0, 0, kSymbolPointSize, kSymbolPointSize);
            target.moveCenter(bounds.center());
            image->paint(painter, target, colour);
        }
        return;
    }
    }
}

} // namespace kestrova
