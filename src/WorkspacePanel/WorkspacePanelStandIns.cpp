/*
 * Paints simple panel widgets and keeps a focus registry in step with a widget's visibility. The
 * tree widget puts a header strip above its own drawing and schedules a repaint when its store
 * signals a change; the rows are read from the store at paint time, so no copy can go stale. The
 * focus object watches its host through an event filter: showing registers the target, hiding or
 * destruction takes it back, and a focus request ends in the callback given at construction.
 */
#include "WorkspacePanel/WorkspacePanelStandIns.h"

#include "WorkspacePanel/FileTreePanelStore.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

PanelHeaderStandIn::PanelHeaderStandIn(const QString& title, const QString& systemImage, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_systemImage(systemImage)
{
    setFixedHeight(34);
}

void PanelHeaderStandIn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = WorkspacePanelPaint::secondary(this);
    WorkspacePanelPaint::paintSymbol(painter, m_systemImage, QRectF(10, 0, 14, height()), 12, color);
    painter.setFont(WorkspacePanelPaint::font(11, QFont::DemiBold));
    painter.setPen(color);
    // The text starts at 32, right of the symbol, and its width of width() - 42 leaves 10 pixels
    // free at the right edge.
    painter.drawText(QRectF(32, 0, width() - 42, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title.toUpper());
    WorkspacePanelPaint::paintHairline(painter, QRectF(rect()), WorkspacePanelPaint::primary(this, 0.1));
}

PanelFocusRegistrationStandIn::PanelFocusRegistrationStandIn(QWidget* host, FocusRegistry* registry,
                                                             std::optional<FocusTargetID> targetID,
                                                             std::function<void()> onFocus)
    : QObject(host)
    , m_registry(registry)
    , m_targetID(std::move(targetID))
    , m_onFocus(std::move(onFocus))
{
    host->installEventFilter(this);
    // A host that is already visible sends no Show event for the filter to catch, so it is
    // registered here.
    if (host->isVisible() && m_registry && m_targetID) {
        m_registry->registerTarget(*this, *m_targetID);
        m_registered = true;
    }
}

PanelFocusRegistrationStandIn::~PanelFocusRegistrationStandIn()
{
    // Without the flag, an object whose host was hidden earlier would unregister the same id a
    // second time.
    if (m_registered && m_registry && m_targetID) {
        m_registry->unregisterTarget(*m_targetID);
    }
}

void PanelFocusRegistrationStandIn::receiveFocus(const FocusRequest&)
{
    // Calling an empty std::function throws, so a target without a callback ignores the request.
    if (m_onFocus) {
        m_onFocus();
    }
}

bool PanelFocusRegistrationStandIn::eventFilter(QObject* watched, QEvent* event)
{
    if (m_registry && m_targetID) {
        if (event->type() == QEvent::Show) {
            m_registry->registerTarget(*this, *m_targetID);
            m_registered = true;
        } else if (event->type() == QEvent::Hide && m_registered) {
            m_registry->unregisterTarget(*m_targetID);
            m_registered = false;
        }
    }
    // The base class answers false, so the host still handles its own show and hide events.
    return QObject::eventFilter(watched, event);
}

FileTreePanelStandIn::FileTreePanelStandIn(FileTreePanelStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PanelHeaderStandIn(QStringLiteral("Files"), QStringLiteral("folder"), this));
    layout->addStretch(1);
    // update has several overloads; qOverload<>() picks the one without arguments.
    connect(store, &FileTreePanelStore::changed, this, qOverload<>(&QWidget::update));
}

void FileTreePanelStandIn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), WorkspacePanelPaint::background(this));
    painter.setFont(WorkspacePanelPaint::font(12));
    painter.setPen(WorkspacePanelPaint::primary(this));
    // The rows start below the 34 pixel header and stand 26 apart. A row of depth 2 has its text
    // at x = 8 + 28 + 8 = 44, with the baseline 16 below the row's top.
    int y = 40;
    for (const WorkspacePanelVisibleItem& row : m_store->visibleItems()) {
        painter.drawText(QPoint(8 + static_cast<int>(row.depth) * 14 + 8, y + 16), row.item.name);
        y += 26;
    }
}

} // namespace kestrova
