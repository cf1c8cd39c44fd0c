/*
 * Hosts the find-references strip of an editor and turns its host's values into one of four
 * displays: nothing, loading, a message or the results. setValues() stores the new state, resets
 * selection and expansion when the panel opens or its locations change, and calls render(), which
 * feeds the row list and the preview. Clicks and keys change only the selected node and the
 * expanded set, then render again; opening, closing and resizing go out through the host's
 * callbacks. The tree is rebuilt from the stored state for each operation, so selection and
 * expansion are held as node ids, and an id that no longer exists has to be tolerated.
 */
#include "EditorUI/BasicEditorReferencesPanel.h"

#include "EditorUI/BasicEditorReferenceEditorPreview.h"
#include "EditorUI/BasicEditorReferencesPanelChrome.h"
#include "EditorUI/EditorCoordinator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace kestrova {

using namespace referencespanel;

namespace {

using Node = BasicEditorReferencesTree::Node;

} // namespace

// MARK: - Panel

BasicEditorReferencesPanel::BasicEditorReferencesPanel(EditorCoordinator* coordinator, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
{
    m_resizeHandle = new ResizeHandle(this);
    m_header = new Header(this);
    m_closeButton = new CloseButton(this);
    // The header becomes the button's parent, so layoutChildren() places the button in header
    // coordinates, not panel ones.
    m_closeButton->setParent(m_header);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_values.onClose) {
            // The callback is called through a copy: the host may answer by calling setValues(),
            // which replaces m_values and would destroy the std::function while it is still
            // running. openLocation() and resizeDragChanged() copy theirs for the same reason.
            const auto onClose = m_values.onClose;
            onClose();
        }
    });

    m_loading = new QWidget(this);
    auto* loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setSpacing(8);
    loadingLayout->addStretch(1);
    m_progress = new ReferencesProgressIndicator(m_loading);
    m_loadingLabel = new QLabel(QStringLiteral("Finding references"), m_loading);
    m_loadingLabel->setFont(monospaced(11));
    loadingLayout->addWidget(m_progress);
    loadingLayout->addWidget(m_loadingLabel);
    loadingLayout->addStretch(1);

    m_message = new QLabel(QStringLiteral("No references found"), this);
    // A server's failure message is shown here as the words it is.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(monospaced(11));
    m_message->setAlignment(Qt::AlignCenter);

    m_results = new QWidget(this);
    auto* resultsLayout = new QHBoxLayout(m_results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->setSpacing(0);
    m_rowList = new BasicEditorReferencesRowList(this);
    m_rowList->setParent(m_results);
    m_divider = new QWidget(m_results);
    m_divider->setFixedWidth(1);
    m_divider->setAutoFillBackground(true);
    m_preview = new BasicEditorReferenceEditorPreview(m_results);
    // The rows and the preview share the width evenly through equal stretch, while the divider
    // keeps its one pixel. layoutChildren() sets the minimum width that lets the rows take more
    // than half in a narrow panel.
    resultsLayout->addWidget(m_rowList, 1);
    resultsLayout->addWidget(m_divider);
    resultsLayout->addWidget(m_preview, 1);

    // Explicitly hidden children stay hidden when the panel itself is shown, so nothing appears
    // until render() has values and picks what to show.
    for (QWidget* child : {static_cast<QWidget*>(m_resizeHandle), static_cast<QWidget*>(m_header), m_loading,
                           static_cast<QWidget*>(m_message), m_results}) {
        child->hide();
    }
}

BasicEditorReferencesPanel::~BasicEditorReferencesPanel()
{
    // The rows report focus changes to the panel, also while they are torn down: take them down while
    // the panel is still whole.
    delete m_results;
    // The row list, divider and preview are children of m_results and went with it, so the
    // pointers to them would dangle for the rest of the teardown.
    m_results = nullptr;
    m_rowList = nullptr;
    m_preview = nullptr;
}

void BasicEditorReferencesPanel::setValues(BasicEditorReferencesPanelValues values)
{
    // The old visibility and locations are taken before the move below overwrites them; the
    // comparison that follows needs both.
    const bool wasShown = m_contentShown;
    const QList<EditorReferenceLocation> previousLocations = m_values.state.locations;
    m_values = std::move(values);
    m_contentShown = m_values.state.isOpen;
    // Reopening resets the tree state even for an unchanged list. While the panel stays open with
    // the same locations, a new theme, height or preview leaves the groups the user collapsed as
    // they are.
    if (m_contentShown && (!wasShown || previousLocations != m_values.state.locations)) {
        synchronizeTreeState();
    }
    render();
}

void BasicEditorReferencesPanel::render()
{
    const EditorThemePalette& theme = m_values.theme;
    const ResultKind kind = resultKind();

    QPalette labels = palette();
    labels.setColor(QPalette::WindowText, theme.lineNumberColor);
    m_loadingLabel->setPalette(labels);
    static_cast<ReferencesProgressIndicator*>(m_progress)->setColor(theme.lineNumberColor);
    m_message->setPalette(labels);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, withAlpha(theme.lineNumberColor, 0.22));
    m_divider->setPalette(dividerPalette);

    // In the other states the rows and the preview keep their last values, hidden with m_results.
    if (kind == ResultKind::results) {
        m_rowList->setRows(rows(), m_selectedNodeID, m_expandedNodeIDs, theme);
        const std::optional<EditorReferenceLocation> location = previewLocation();
        std::optional<EditorReferencePreview> preview;
        if (location) {
            // A location without an entry leaves `preview` empty, and the preview widget is still
            // given the location.
            const auto found = m_values.state.previews.constFind(location->id());
            if (found != m_values.state.previews.cend()) {
                preview = *found;
            }
        }
        m_preview->setValues(m_coordinator, location, preview, theme);
    }
    // Shown after the values are in, so that the preview appears with the current reference.
    m_resizeHandle->setVisible(m_contentShown);
    m_header->setVisible(m_contentShown);
    m_loading->setVisible(kind == ResultKind::loading);
    m_message->setText(m_values.state.failureMessage.isEmpty() ? QStringLiteral("No references found")
                                                               : m_values.state.failureMessage);
    m_message->setVisible(kind == ResultKind::empty);
    m_results->setVisible(kind == ResultKind::results);
    layoutChildren();
    update();
    m_header->update();
    m_resizeHandle->update();
}

namespace {

// The group the tree makes for references outside a detected symbol, one per line.
bool isLineGroup(const BasicEditorReferencesTree::Node& node)
{
    return node.kind == BasicEditorReferencesTree::Node::Kind::symbol
        && node.symbolKind == BasicEditorReferencesTree::Node::SymbolKind::unknown;
}

// The row a node stands under: its parent, or the file for a reference of a line group.
std::optional<QString> shownParentID(const BasicEditorReferencesTree& tree, const BasicEditorReferencesTree::Node& node)
{
    // With file F, line group L and reference R nested in that order, R yields F because L has no
    // row. A parent that is not a line group, or is absent from the map, is returned unchanged.
    if (!node.parentID) {
        return std::nullopt;
    }
    const auto parent = tree.nodesByID.constFind(*node.parentID);
    return parent != tree.nodesByID.cend() && isLineGroup(*parent) ? parent->parentID : node.parentID;
}

// The first row shown below a node: a line group stands for its first reference.
QString firstShownChildID(const BasicEditorReferencesTree& tree, const BasicEditorReferencesTree::Node& node)
{
    // The node must have children, as first() requires a non-empty list;
    // expandOrSelectFirstChild() returns early for a node without them.
    const QString first = node.children.first();
    const auto child = tree.nodesByID.constFind(first);
    return child != tree.nodesByID.cend() && isLineGroup(*child) && !child->children.isEmpty() ? child->children.first()
                                                                                               : first;
}

} // namespace

// References outside a detected symbol stand right under their file: a group row per line would
// repeat "Line N" over every such reference, whose own row names its line and column.
QList<BasicEditorReferencesTree::Node> BasicEditorReferencesPanel::rows() const
{
    const BasicEditorReferencesTree tree = this->tree();
    QSet<QString> expanded = m_expandedNodeIDs;
    // Line groups are forced open in a local copy only. They get no row, so a closed one would
    // hide its references with nothing on screen to open it again; m_expandedNodeIDs stays as the
    // user left it.
    for (const Node& node : std::as_const(tree.nodesByID)) {
        if (isLineGroup(node)) {
            expanded.insert(node.id);
        }
    }
    QList<Node> rows;
    for (Node node : tree.visibleNodes(expanded)) {
        if (isLineGroup(node)) {
            continue;
        }
        // Both parent and depth must change together for the indentation to match. If a file is at
        // depth 0 and its line group at 1, a reference at depth 2 is shown at depth 1, directly
        // under the file.
        if (const std::optional<QString> parent = shownParentID(tree, node); parent != node.parentID) {
            node.parentID = parent;
            node.depth -= 1;
        }
        rows.append(std::move(node));
    }
    return rows;
}

BasicEditorReferencesPanel::ResultKind BasicEditorReferencesPanel::resultKind() const
{
    if (!m_contentShown) {
        return ResultKind::none;
    }
    // Loading wins over locations that are already present, so a running search hides an earlier
    // result. A failure message is seen only when the list is empty, since any location selects
    // the results.
    if (m_values.state.isLoading) {
        return ResultKind::loading;
    }
    return m_values.state.locations.isEmpty() ? ResultKind::empty : ResultKind::results;
}

void BasicEditorReferencesPanel::layoutChildren()
{
    const int width = this->width();
    m_resizeHandle->setGeometry(0, 0, width, kResizeHandleHeight);
    m_header->setGeometry(0, kResizeHandleHeight, width, kHeaderHeight);
    // The button ends 10 pixels from the right edge and is centred vertically: one of 18 by 18 in
    // a 400 wide header lands at x = 372, y = 6.
    m_closeButton->move(width - 10 - m_closeButton->width(), (kHeaderHeight - m_closeButton->height()) / 2);
    // The result area takes what remains below the 35 pixels of handle and header; the lower bound
    // of 0 keeps its height from going negative in a shorter panel.
    const QRect area(0, kResizeHandleHeight + kHeaderHeight, width,
                     std::max(0, height() - kResizeHandleHeight - kHeaderHeight));
    // The rows keep their reading width where there is room for it, and never more than the panel has:
    // in a narrow group they are cut to it (titles elided, positions at the right edge).
    m_rowList->setMinimumWidth(std::min(BasicEditorReferencesRowList::kMinimumWidth, width));
    m_loading->setGeometry(area);
    m_message->setGeometry(area);
    m_results->setGeometry(area);
}

void BasicEditorReferencesPanel::paintEvent(QPaintEvent*)
{
    if (!m_contentShown) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(m_values.theme.gutterBackground, 0.98));
    painter.fillRect(QRectF(0, 0, width(), 0.5), withAlpha(m_values.theme.lineNumberColor, 0.22));
}

void BasicEditorReferencesPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void BasicEditorReferencesPanel::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that it does not matter, but Escape with Shift, Ctrl or
    // another modifier goes to the base class, as does every Escape while the panel is closed.
    if (event->key() != Qt::Key_Escape || (event->modifiers() & ~Qt::KeypadModifier) || !m_contentShown) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The close callback may destroy this panel, so the coordinator is held in a local guarded
    // pointer and no member is touched after the call. The pointer turns null if the coordinator
    // goes too.
    const QPointer<EditorCoordinator> coordinator = m_coordinator;
    if (m_values.onClose) {
        const auto onClose = m_values.onClose;
        onClose();
    }
    if (coordinator) {
        coordinator->focusEditor(FocusReason::userInteraction());
    }
}

void BasicEditorReferencesPanel::setRowListFocused(bool focused)
{
    m_isFocused = focused;
}

// MARK: - Navigation

void BasicEditorReferencesPanel::synchronizeTreeState()
{
    const BasicEditorReferencesTree tree = this->tree();
    // A new result starts fully expanded, whatever was collapsed before.
    m_expandedNodeIDs = tree.expandableNodeIDs();
    // A selection that survives in the new tree is kept. Otherwise the first reference is taken,
    // then the first root, then nothing.
    if (m_selectedNodeID && tree.nodesByID.contains(*m_selectedNodeID)) {
        return;
    }
    if (const std::optional<QString> first = tree.firstReferenceNodeID()) {
        m_selectedNodeID = first;
    } else if (!tree.roots.isEmpty()) {
        m_selectedNodeID = tree.roots.first();
    } else {
        m_selectedNodeID.reset();
    }
}

void BasicEditorReferencesPanel::toggleExpansion(const Node& node)
{
    if (m_expandedNodeIDs.contains(node.id)) {
        m_expandedNodeIDs.remove(node.id);
    } else {
        m_expandedNodeIDs.insert(node.id);
    }
    render();
}

void BasicEditorReferencesPanel::selectNode(const Node& node, bool togglesGroup)
{
    m_selectedNodeID = node.id;
    setRowListFocused(true);
    // A hidden list is not given focus, as it could then claim the keyboard when it is shown
    // later.
    if (m_rowList->isVisible()) {
        m_rowList->setFocus(Qt::MouseFocusReason);
    }
    // Each branch renders exactly once, since toggleExpansion() ends in render().
    if (togglesGroup && node.kind != Node::Kind::reference && !node.children.isEmpty()) {
        toggleExpansion(node);
    } else {
        render();
    }
}

void BasicEditorReferencesPanel::activateNode(const Node& node)
{
    m_selectedNodeID = node.id;
    // The location is copied out before render(), which hands the row list new rows; `node` may
    // refer to one of the old ones. A group opens the first reference below it and is toggled only
    // when it holds none.
    const std::optional<EditorReferenceLocation> location = node.location ? node.location : firstReferenceLocation(node);
    if (location) {
        render();
        openLocation(*location);
    } else if (!node.children.isEmpty()) {
        toggleExpansion(node);
    } else {
        render();
    }
}

bool BasicEditorReferencesPanel::activateSelection()
{
    // Works from the selected id alone, and an id missing from the tree opens nothing. Unlike
    // activateNode() it does not render before opening, because the selection has not changed.
    if (!m_selectedNodeID) {
        return true;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend()) {
        return true;
    }
    const Node node = *found;
    const std::optional<EditorReferenceLocation> location = node.location ? node.location : firstReferenceLocation(node);
    if (location) {
        openLocation(*location);
    } else if (!node.children.isEmpty()) {
        toggleExpansion(node);
    }
    return true;
}

void BasicEditorReferencesPanel::openLocation(const EditorReferenceLocation& location)
{
    if (m_values.onOpen) {
        const auto onOpen = m_values.onOpen;
        onOpen(location);
    }
}

void BasicEditorReferencesPanel::handleMoveCommand(MoveDirection direction)
{
    switch (direction) {
    case MoveDirection::up:
        moveSelection(-1);
        break;
    case MoveDirection::down:
        moveSelection(1);
        break;
    case MoveDirection::left:
        collapseOrSelectParent();
        break;
    case MoveDirection::right:
        expandOrSelectFirstChild();
        break;
    }
}

void BasicEditorReferencesPanel::moveSelection(int delta)
{
    const QList<Node> rows = this->rows();
    if (rows.isEmpty()) {
        return;
    }
    // Without a selection, or with one hidden in a collapsed group, movement counts from the first
    // row: down selects the second row and up the first.
    qsizetype current = 0;
    if (m_selectedNodeID) {
        for (qsizetype index = 0; index < rows.size(); ++index) {
            if (rows[index].id == *m_selectedNodeID) {
                current = index;
                break;
            }
        }
    }
    // The ends do not wrap: with 5 rows, moving down from index 4 gives 5, which is clamped back
    // to 4.
    const qsizetype target = std::clamp<qsizetype>(current + delta, 0, rows.size() - 1);
    m_selectedNodeID = rows[target].id;
    render();
}

void BasicEditorReferencesPanel::collapseOrSelectParent()
{
    if (!m_selectedNodeID) {
        return;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend()) {
        return;
    }
    // The first press closes an open group and keeps it selected; the next one finds it closed and
    // climbs to the parent row. At a closed top-level row nothing changes and nothing is rendered.
    if (!found->children.isEmpty() && m_expandedNodeIDs.contains(found->id)) {
        m_expandedNodeIDs.remove(found->id);
    } else if (const std::optional<QString> parent = shownParentID(tree, *found)) {
        m_selectedNodeID = parent;
    } else {
        return;
    }
    render();
}

void BasicEditorReferencesPanel::expandOrSelectFirstChild()
{
    if (!m_selectedNodeID) {
        return;
    }
    const BasicEditorReferencesTree tree = this->tree();
    const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
    if (found == tree.nodesByID.cend() || found->children.isEmpty()) {
        return;
    }
    // The mirror of collapsing: the first press opens the group, the next steps to its first shown
    // row.
    if (!m_expandedNodeIDs.contains(found->id)) {
        m_expandedNodeIDs.insert(found->id);
    } else {
        m_selectedNodeID = firstShownChildID(tree, *found);
    }
    render();
}

std::optional<EditorReferenceLocation> BasicEditorReferencesPanel::firstReferenceLocation(const Node& node) const
{
    const BasicEditorReferencesTree tree = this->tree();
    // Depth first over the children in display order; the expansion plays no part.
    const std::function<std::optional<EditorReferenceLocation>(const Node&)> search =
        [&tree, &search](const Node& parent) -> std::optional<EditorReferenceLocation> {
        for (const QString& childID : parent.children) {
            const auto child = tree.nodesByID.constFind(childID);
            if (child == tree.nodesByID.cend()) {
                continue;
            }
            if (child->location) {
                return child->location;
            }
            if (std::optional<EditorReferenceLocation> found = search(*child)) {
                return found;
            }
        }
        return std::nullopt;
    };
    return search(node);
}

std::optional<EditorReferenceLocation> BasicEditorReferencesPanel::previewLocation() const
{
    // A selected reference is previewed itself and a selected group through its first reference.
    // With no selection, a stale id or a group without references, the first location of the list
    // stands in.
    if (m_selectedNodeID) {
        const BasicEditorReferencesTree tree = this->tree();
        const auto found = tree.nodesByID.constFind(*m_selectedNodeID);
        if (found != tree.nodesByID.cend()) {
            if (found->location) {
                return found->location;
            }
            if (std::optional<EditorReferenceLocation> first = firstReferenceLocation(*found)) {
                return first;
            }
        }
    }
    if (m_values.state.locations.isEmpty()) {
        return std::nullopt;
    }
    return m_values.state.locations.first();
}

void BasicEditorReferencesPanel::resizeDragChanged(double translationY)
{
    // The first movement of a drag pins the starting height. The host may change m_values.height
    // after every proposal, while the translation is counted from the start of the drag, so adding
    // it to the current height would count earlier movement twice.
    const double start = m_resizeStartHeight.value_or(m_values.height);
    m_resizeStartHeight = start;
    if (m_values.onResize) {
        const auto onResize = m_values.onResize;
        // Upward movement is negative and makes the panel taller: from 300, a translation of -20
        // proposes 320 and a later -50 proposes 350.
        onResize(start - translationY);
    }
}

void BasicEditorReferencesPanel::resizeDragEnded()
{
    // The next drag must pin the height of its own start; a value left over would make the panel
    // jump back to the old one.
    m_resizeStartHeight.reset();
}

} // namespace kestrova
