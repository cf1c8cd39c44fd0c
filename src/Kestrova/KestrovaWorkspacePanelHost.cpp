#include "Kestrova/KestrovaWorkspacePanelHost.h"

#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Shell/ShellGlassSurface.h"
#include "WorkspacePanel/FileTreePanelView.h"
#include "WorkspacePanel/GitPanelView.h"
#include "WorkspacePanel/SearchPanelView.h"
#include "WorkspacePanel/WorkspacePanelPaint.h"
#include "WorkspacePanel/WorkspacePanelTabButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrova {

namespace {

constexpr int kTabSymbolSize = 14;
constexpr int kTabSpacing = 10;
constexpr int kFooterInset = 8;
constexpr int kFooterSpacing = 6;
constexpr int kFooterSymbolSize = 10;
constexpr int kFooterPixelSize = 10;
// The faint fill of the tab bar and the footer.
constexpr double kBarOpacity = 0.035;

FocusRegistry* alive(const std::weak_ptr<FocusRegistry*>& reference)
{
    const std::shared_ptr<FocusRegistry*> registry = reference.lock();
    return registry ? *registry : nullptr;
}

} // namespace

// The column of tab buttons, at the top, 10 apart and 10 below the top edge.
class KestrovaWorkspacePanelHost::TabBar : public QWidget {
public:
    explicit TabBar(KestrovaWorkspacePanelHost* host) : QWidget(host)
    {
        setObjectName(QStringLiteral("workspacePanelTabBar"));
        setFixedWidth(tabBarWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, kTabSpacing, 0, 0);
        column->setSpacing(kTabSpacing);
        for (const Tab& tab : tabs()) {
            auto* button = new WorkspacePanelTabButton(tab.symbolName, tab.label, tabButtonSide, kTabSymbolSize, this);
            const WorkspacePanelTab which = tab.tab;
            QObject::connect(button, &QAbstractButton::clicked, host, [host, which] { host->selectTab(which); });
            column->addWidget(button, 0, Qt::AlignHCenter);
            buttons.append({which, button});
        }
        column->addStretch(1);
    }

    QList<std::pair<WorkspacePanelTab, WorkspacePanelTabButton*>> buttons;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), WorkspacePanelPaint::primary(this, kBarOpacity));
    }
};

// One line under the panel: a folder and the names of the workspace folders.
class KestrovaWorkspacePanelHost::Footer : public QWidget {
public:
    explicit Footer(KestrovaWorkspacePanelHost* host) : QWidget(host), m_host(host)
    {
        setObjectName(QStringLiteral("workspacePanelFooter"));
        setFixedHeight(footerHeight);
    }

    QRectF textRect() const
    {
        const double left = kFooterInset + kFooterSymbolSize + 2 + kFooterSpacing;
        return QRectF(left, 0, std::max(0.0, width() - kFooterInset - left), height());
    }
    QString shownText() const
    {
        const QString summary = m_host->m_model ? m_host->m_model->rootSummary() : QString();
        // One line, however many folders and however odd their names.
        QString line = summary;
        line.replace(QLatin1Char('\n'), QChar(0x2424)).replace(QLatin1Char('\r'), QChar(0x240D));
        return QFontMetrics(WorkspacePanelPaint::font(kFooterPixelSize, QFont::Medium))
            .elidedText(line, Qt::ElideRight, int(textRect().width()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), WorkspacePanelPaint::primary(this, kBarOpacity));
        const QColor secondary = WorkspacePanelPaint::secondary(this);
        WorkspacePanelPaint::paintSymbol(painter, QStringLiteral("folder"),
                                         QRectF(kFooterInset, 0, kFooterSymbolSize + 2, height()), kFooterSymbolSize,
                                         secondary);
        painter.setFont(WorkspacePanelPaint::font(kFooterPixelSize, QFont::Medium));
        painter.setPen(secondary);
        painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    KestrovaWorkspacePanelHost* m_host;
};

const QList<KestrovaWorkspacePanelHost::Tab>& KestrovaWorkspacePanelHost::tabs()
{
    static const QList<Tab> list{
        {WorkspacePanelTab::files, QStringLiteral("Files"), QStringLiteral("folder"), QStringLiteral("files"),
         [](KestrovaWorkspacePanelModel& model, FocusRegistry* registry, FocusTargetID id, QWidget* parent) -> QWidget* {
             return new FileTreePanelView(model.fileTreeStore(), registry, std::move(id), parent);
         }},
        {WorkspacePanelTab::search, QStringLiteral("Search"), QStringLiteral("magnifyingglass"), QStringLiteral("search"),
         [](KestrovaWorkspacePanelModel& model, FocusRegistry* registry, FocusTargetID id, QWidget* parent) -> QWidget* {
             return new SearchPanelView(model.searchStore(), registry, std::move(id), parent);
         }},
        {WorkspacePanelTab::sourceControl, QStringLiteral("Source Control"),
         QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("sourceControl"),
         [](KestrovaWorkspacePanelModel& model, FocusRegistry* registry, FocusTargetID id, QWidget* parent) -> QWidget* {
             return new GitPanelView(model.gitStore(), registry, std::move(id), parent);
         }},
    };
    return list;
}

const KestrovaWorkspacePanelHost::Tab* KestrovaWorkspacePanelHost::tabFor(WorkspacePanelTab tab)
{
    for (const Tab& candidate : tabs()) {
        if (candidate.tab == tab) {
            return &candidate;
        }
    }
    return nullptr;
}

FocusTargetID KestrovaWorkspacePanelHost::focusTargetID(WorkspacePanelTab tab)
{
    const Tab* found = tabFor(tab);
    return FocusTargetID(QStringLiteral("kestrova.rightPanel.")
                         + (found ? found->focusSuffix : workspacePanelTab::rawValue(tab)));
}

KestrovaWorkspacePanelHost::KestrovaWorkspacePanelHost(KestrovaWorkspacePanelModel* model,
                                                       WorkspacePanelTab selectedPanel, FocusRegistry* focusRegistry,
                                                       std::optional<KestrovaWorkspaceArea> workspaceArea,
                                                       WorkspacePanelTabBarPlacement tabBarPlacement, bool isFocused,
                                                       QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    // A tab this build does not have shows the first one.
    , m_selectedPanel(tabFor(selectedPanel) ? selectedPanel : tabs().constFirst().tab)
    , m_focusRegistryReference(focusRegistry ? focusRegistry->weakReference() : std::weak_ptr<FocusRegistry*>())
    , m_workspaceArea(std::move(workspaceArea))
    , m_tabBarPlacement(tabBarPlacement)
    , m_isFocused(isFocused)
{
    setObjectName(QStringLiteral("workspacePanelHost"));
    m_background = new ShellGlassSurface(ShellGlassSurface::Tone::panel, this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_tabBar = new TabBar(this);
    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_footer = new Footer(this);
    column->addWidget(m_footer);
    if (m_tabBarPlacement == WorkspacePanelTabBarPlacement::leading) {
        row->addWidget(m_tabBar);
        row->addWidget(m_column, 1);
    } else {
        row->addWidget(m_column, 1);
        row->addWidget(m_tabBar);
    }
    m_background->lower();

    if (m_model) {
        connect(m_model, &KestrovaWorkspacePanelModel::rootSummaryChanged, m_footer,
                qOverload<>(&QWidget::update));
    }
    buildPanel();
    syncTabButtons();
}

KestrovaWorkspacePanelHost::~KestrovaWorkspacePanelHost() = default;

QAbstractButton* KestrovaWorkspacePanelHost::tabButton(WorkspacePanelTab tab) const
{
    for (const auto& [which, button] : m_tabBar->buttons) {
        if (which == tab) {
            return button;
        }
    }
    return nullptr;
}

QWidget* KestrovaWorkspacePanelHost::tabBar() const
{
    return m_tabBar;
}

QWidget* KestrovaWorkspacePanelHost::footer() const
{
    return m_footer;
}

QString KestrovaWorkspacePanelHost::footerText() const
{
    return m_footer->shownText();
}

void KestrovaWorkspacePanelHost::buildPanel()
{
    // The old panel goes first, at once: its registration is gone before the new one is made.
    delete m_panel.data();
    const Tab* tab = tabFor(m_selectedPanel);
    if (!m_model || !tab) {
        return;
    }
    QWidget* panel = tab->makePanel(*m_model, alive(m_focusRegistryReference), focusTargetID(tab->tab), m_column);
    static_cast<QVBoxLayout*>(m_column->layout())->insertWidget(0, panel, 1);
    m_panel = panel;
    // Shown now rather than on the layout's next turn, so that it is a focus target right away.
    if (isVisible()) {
        panel->show();
    }
}

void KestrovaWorkspacePanelHost::selectTab(WorkspacePanelTab tab)
{
    if (tab != m_selectedPanel && tabFor(tab)) {
        // The keys stay where the user left them. A panel holding them goes away with them: they are
        // kept here meanwhile, so they fall on no list behind it, and the application gives them back
        // to what had them before the panel. The new panel never takes them, since a key meant for
        // the old one (Backspace in its field) would act on the new one's row.
        const bool held = panelHoldsKeys();
        if (held) {
            setFocus(Qt::OtherFocusReason);
        }
        m_selectedPanel = tab;
        buildPanel();
        if (held) {
            Q_EMIT keysLeftWithPanel();
        }
    }
    syncTabButtons();
}

void KestrovaWorkspacePanelHost::syncTabButtons()
{
    for (const auto& [which, button] : m_tabBar->buttons) {
        button->setChecked(which == m_selectedPanel);
    }
}

bool KestrovaWorkspacePanelHost::panelHoldsKeys() const
{
    QWidget* keys = QApplication::focusWidget();
    return keys != nullptr && m_panel && (keys == m_panel || m_panel->isAncestorOf(keys));
}

void KestrovaWorkspacePanelHost::takeKeys()
{
    if (FocusRegistry* registry = alive(m_focusRegistryReference); registry && !panelHoldsKeys()) {
        registry->requestFocus(focusTargetID(m_selectedPanel), FocusReason::navigation());
    }
}

void KestrovaWorkspacePanelHost::requestSelectedPanelFocus()
{
    // A widget of the panel holding the keys already (the field or the commit box the user clicked,
    // which is how the right panel came to be focused) keeps them.
    if (!m_isFocused || panelHoldsKeys()) {
        return;
    }
    if (FocusRegistry* registry = alive(m_focusRegistryReference)) {
        registry->requestFocus(focusTargetID(m_selectedPanel), FocusReason::navigation());
    }
}

void KestrovaWorkspacePanelHost::setWorkspaceArea(std::optional<KestrovaWorkspaceArea> area)
{
    const std::optional<TerminalLayoutState> before =
        m_workspaceArea ? std::optional<TerminalLayoutState>(m_workspaceArea->terminalLayout) : std::nullopt;
    const std::optional<TerminalLayoutState> after =
        area ? std::optional<TerminalLayoutState>(area->terminalLayout) : std::nullopt;
    m_workspaceArea = std::move(area);
    if (before != after && m_model) {
        m_model->updateRoots(m_workspaceArea);
    }
}

void KestrovaWorkspacePanelHost::setFocused(bool focused)
{
    if (focused == m_isFocused) {
        return;
    }
    m_isFocused = focused;
    requestSelectedPanelFocus();
}

void KestrovaWorkspacePanelHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model) {
        m_model->updateRoots(m_workspaceArea);
    }
    requestSelectedPanelFocus();
}

void KestrovaWorkspacePanelHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
}

void KestrovaWorkspacePanelHost::mousePressEvent(QMouseEvent* event)
{
    // Reached only where no inner control took the click: the header, the footer, the empty part of
    // the tab bar or of a panel. That is chrome, and a click on chrome leaves the keys where they
    // were (a pane keeps typing); it only stops here so that nothing behind the panel hears of it.
    event->accept();
}

} // namespace kestrova
