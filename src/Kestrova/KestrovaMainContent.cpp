#include "Kestrova/KestrovaMainContent.h"

#include "CommandPalette/CommandPaletteStore.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchView.h"
#include "Kestrova/KestrovaEditorSurfacePlaceholder.h"
#include "Kestrova/KestrovaFocusCoordinator.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaTerminalSurface.h"
#include "Shell/ShellClickFocus.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellSplitView.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace kestrova {

// A store's brief notice, on a raised plate at the foot of the centre for a few seconds. It takes
// no clicks: what lies under it stays usable.
class KestrovaNoticeView : public QWidget {
public:
    static constexpr int shownMilliseconds = 4000;

    explicit KestrovaNoticeView(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("notice"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font;
        font.setPixelSize(12);
        setFont(font);
        m_timer.setSingleShot(true);
        m_timer.setInterval(shownMilliseconds);
        connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
        hide();
    }

    const QString& text() const { return m_text; }
    void showText(const QString& text)
    {
        m_text = text;
        setAccessibleName(text);
        place();
        show();
        raise();
        update();
        m_timer.start();
    }
    void place()
    {
        const QWidget* area = parentWidget();
        // Measured in the font it is drawn with: before its first showing the widget has not taken
        // on its parents' font yet, and the text was cut short by the difference.
        ensurePolished();
        const int width = std::min(fontMetrics().horizontalAdvance(m_text) + 2 * padding + 2, area->width() - 24);
        const int height = fontMetrics().height() + 2 * 8;
        setGeometry((area->width() - width) / 2, area->height() - height - 16, std::max(width, 0), height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(plate, ShellTheme::raisedSurface().resolve(this));
        painter.setPen(ShellTheme::divider().resolve(this));
        painter.drawPath(plate);
        painter.setPen(ShellTheme::primaryText().resolve(this));
        painter.drawText(rect().adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_text, Qt::ElideRight, width() - 2 * padding));
    }

private:
    static constexpr int padding = 14;
    QString m_text;
    QTimer m_timer;
};

namespace {

bool editorVisible(const KestrovaStore& store)
{
    const std::optional<KestrovaWorkspaceArea> area = store.activeWorkspaceArea();
    return area && area->isEditorAreaVisible;
}

TerminalLayoutState activeLayout(const KestrovaStore& store)
{
    const std::optional<KestrovaWorkspaceArea> area = store.activeWorkspaceArea();
    return area ? area->terminalLayout : TerminalLayoutState();
}

// The pane whose terminal takes the keys: the layout's focused pane, unless another surface (the
// editor, a side panel) holds the focus: terminals built again or resized must not take the keys
// from it.
std::optional<TerminalPaneID> keyboardPane(const TerminalLayoutState& layout,
                                           const KestrovaFocusCoordinator& focusCoordinator)
{
    const std::optional<KestrovaFocusTarget>& focused = focusCoordinator.focusedTarget();
    if (focused && !focused->isTerminalPane()) {
        return std::nullopt;
    }
    return layout.focusedPaneID;
}

} // namespace

KestrovaMainContent::KestrovaMainContent(KestrovaStore& store, KestrovaFocusCoordinator& focusCoordinator,
                                         std::shared_ptr<KestrovaCommandBus> commandBus,
                                         KestrovaTerminalPaneHosting hosting, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_focusCoordinator(focusCoordinator)
    , m_actions(KestrovaCommandActions::forBus(commandBus))
    , m_hosting(std::move(hosting))
{
    arrange(editorVisible(store));
    m_shownRoot = activeLayout(store).root;
    store.setPaneRoomQuery([self = QPointer<KestrovaMainContent>(this)](const TerminalPaneID& pane, TerminalSplitAxis axis) {
        return !self || !self->m_terminalSurface || self->m_terminalSurface->hasRoomToSplit(pane, axis);
    });
    m_notice = new KestrovaNoticeView(this);
    connect(&store, &KestrovaStore::noticePosted, this, [this](const QString& text) { m_notice->showText(text); });
    connect(&store, &KestrovaStore::changed, this, &KestrovaMainContent::sync);
    m_keyHold = new KestrovaKeyHold(this, this);
    // The window is on screen before its surface takes the keyboard (the pane's terminal takes it
    // once its view is laid out in the shown window): keys typed from the first moment are held for
    // the surface the focus model names, and reach it in order once it has the keys; or, should any
    // other view be given the keyboard first, that view.
    m_keyHold->hold(
        [self = QPointer<KestrovaMainContent>(this)]() -> QWidget* {
            if (!self) {
                return nullptr;
            }
            if (QWidget* surface = self->focusedSurfaceWithKeys()) {
                return surface;
            }
            return self->m_keyHold->focusPlacedInWindow();
        },
        kFirstKeysLimitMilliseconds, KestrovaKeyHold::Asking::onFocus,
        // Keys sent straight to a widget that takes them are that widget's.
        [](const QWidget* widget) { return widget != widget->window() && ShellClickFocus::takesKeysOnClick(widget); });
    // Return in the palette before the entries of the text as typed arrived: the choice waits for
    // them, and what is typed meanwhile follows it (into the file it opens) instead of changing the
    // text. Should the choice open no file (a command, nothing found), or be dropped, the keys go to
    // what has the keyboard then.
    connect(&store, &KestrovaStore::paletteChoiceAwaited, this, [this] {
        m_holdingFor = HoldingFor::paletteChoice;
        m_keyHold->hold(
            [self = QPointer<KestrovaMainContent>(this)]() -> QWidget* {
                if (!self || self->m_store.commandPaletteStore().choiceAwaitsEntries()) {
                    return nullptr;
                }
                return QApplication::focusWidget();
            },
            kPaletteChoiceLimitMilliseconds);
    });
    connect(&store, &KestrovaStore::editorKeysAwaited, this, [this](const QUrl& url) {
        KestrovaKeyHold::Receiver editor = [self = QPointer<KestrovaMainContent>(this), url]() -> QWidget* {
            if (!self) {
                return nullptr;
            }
            QWidget* ready = self->editorReadyForKeys(url);
            if (ready == nullptr) {
                self->recheckKeyHoldOnChanges(url);
            }
            return ready;
        };
        // Keys held while the palette's choice waited are the file's, ahead of those typed later.
        if (m_holdingFor == HoldingFor::paletteChoice && m_keyHold->isHolding()) {
            m_holdingFor = HoldingFor::openingEditor;
            m_keyHold->holdOnFor(std::move(editor));
            return;
        }
        m_holdingFor = HoldingFor::openingEditor;
        m_keyHold->hold(std::move(editor));
    });
    connect(&focusCoordinator, &KestrovaFocusCoordinator::focusedTargetChanged, this, &KestrovaMainContent::sync);
    connect(&focusCoordinator, &KestrovaFocusCoordinator::requestedTargetChanged, this, [this] {
        if (m_editorSurface && m_focusCoordinator.requestedTarget() == KestrovaFocusTarget::editorPanel()) {
            m_editorSurface->focusActiveEditor();
        }
        holdKeysForRequestedPane();
    });
}

void KestrovaMainContent::holdKeysForWindow(QWidget* other)
{
    m_holdingFor = HoldingFor::otherWindow;
    m_keyHold->hold(
        [other = QPointer<QWidget>(other)]() -> QWidget* {
            if (!other || !other->isVisible() || QApplication::activeWindow() != other) {
                return nullptr;
            }
            return other->focusWidget() != nullptr ? other->focusWidget() : other.data();
        },
        kOtherWindowLimitMilliseconds, KestrovaKeyHold::Asking::inOtherWindow);
}

void KestrovaMainContent::holdKeysForRequestedPane()
{
    // A new area, a new pane, a split or a move to another pane: its terminal takes the keyboard a
    // moment later (once its view is made, shown and activated), and until then the keys would go to
    // the pane left behind, or nowhere.
    const std::optional<KestrovaFocusTarget>& requested = m_focusCoordinator.requestedTarget();
    if (!requested || !requested->isTerminalPane()) {
        return;
    }
    if (m_keyHold->isHolding()
        && (m_holdingFor == HoldingFor::focusedSurface || !m_keyHold->windowKeyPassed())) {
        return;
    }
    m_holdingFor = HoldingFor::focusedSurface;
    m_keyHold->hold(
        [self = QPointer<KestrovaMainContent>(this)]() -> QWidget* {
            return self ? self->focusedSurfaceWithKeys() : nullptr;
        },
        kPaneKeysLimitMilliseconds, KestrovaKeyHold::Asking::onFocus);
}

QWidget* KestrovaMainContent::focusedSurfaceWithKeys() const
{
    QWidget* focused = window()->focusWidget();
    const std::optional<KestrovaFocusTarget>& target = m_focusCoordinator.focusedTarget();
    if (focused == nullptr || focused == window() || !target || !ShellClickFocus::takesKeysOnClick(focused)) {
        return nullptr;
    }
    const auto inside = [focused](const QWidget* surface) { return surface && surface->isAncestorOf(focused); };
    if (target->isTerminalPane()) {
        for (QWidget* widget = focused; widget != nullptr; widget = widget->parentWidget()) {
            if (auto* pane = qobject_cast<KestrovaTerminalPaneView*>(widget)) {
                return pane->pane().id == target->paneID ? focused : nullptr;
            }
        }
        return nullptr;
    }
    if (*target == KestrovaFocusTarget::editorPanel()) {
        return inside(m_editorSurface) ? focused : nullptr;
    }
    return focused;
}

void KestrovaMainContent::recheckKeyHoldOnChanges(const QUrl& url)
{
    // The document's changes include its view's applying the selection the opening asks for: the
    // held keys then go as soon as that work is done, not at the hold's next poll.
    EditorWorkbenchStore* workbench = m_store.activeEditorWorkbench();
    EditorCoordinator* coordinator = workbench != nullptr ? workbench->documentCoordinator(url) : nullptr;
    if (coordinator == nullptr || coordinator == m_keyHoldWatched) {
        return;
    }
    disconnect(m_keyHoldWatch);
    m_keyHoldWatched = coordinator;
    m_keyHoldWatch = connect(coordinator, &EditorCoordinator::willChange, m_keyHold, &KestrovaKeyHold::recheck);
}

QWidget* KestrovaMainContent::editorReadyForKeys(const QUrl& url) const
{
    QWidget* focused = QApplication::focusWidget();
    EditorWorkbenchStore* workbench = m_store.activeEditorWorkbench();
    if (workbench == nullptr || workbench->isDocumentLoading(url)) {
        return nullptr;
    }
    EditorCoordinator* coordinator = workbench->documentCoordinator(url);
    if (coordinator == nullptr) {
        return nullptr;
    }
    if (workbench->documentLoadError(url)) {
        // The file was refused (its tab shows why): what was typed for it goes to the tab's group,
        // which takes no text, and never on to a pane that would run it.
        EditorWorkbenchView* view = m_editorSurface ? m_editorSurface->workbenchView() : nullptr;
        if (view == nullptr) {
            return nullptr;
        }
        if (focused != nullptr && view->isAncestorOf(focused)) {
            return focused;
        }
        if (!m_keyHold->windowKeyPassed()) {
            for (EditorWorkbenchGroupView* group : view->groupViews()) {
                if (group->isFocusedGroup()) {
                    group->takeKeys();
                }
            }
        }
        return nullptr;
    }
    const auto inChosenEditor = [&] {
        for (QWidget* widget = focused; widget != nullptr; widget = widget->parentWidget()) {
            if (auto* editor = qobject_cast<TavikTextEditor*>(widget)) {
                return editor->coordinator() == coordinator;
            }
        }
        return false;
    };
    if (!inChosenEditor() && !m_keyHold->windowKeyPassed()) {
        // The keys typed since the file was chosen are its editor's, whatever took the keyboard
        // meanwhile without the user (a view rebuilt as the editor appeared, the keys handed back
        // from the palette): the editor asks for it again (taken once its view is on screen), and
        // the held keys wait for it. (A request still waiting for the view is left to it.)
        if (!coordinator->requestedFocus()) {
            coordinator->focusEditor(FocusReason::userInteraction());
        }
        return nullptr;
    }
    if (focused == nullptr) {
        return nullptr;
    }
    for (QWidget* widget = focused; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* editor = qobject_cast<TavikTextEditor*>(widget)) {
            if (editor->coordinator() != coordinator) {
                return nullptr;
            }
            // The view takes the loaded text and its editability a turn after the document does, and
            // applies the selection the document asks for (its start) until it has said so: a key
            // before then would act on an empty text, or see its caret put back.
            auto* textView = qobject_cast<BasicEditorKeyHandlingTextView*>(focused);
            if (coordinator->isEditable() && !(textView && textView->isEditable())) {
                return nullptr;
            }
            if (coordinator->requestedSelection() || coordinator->requestedViewState()) {
                return nullptr;
            }
            return focused;
        }
    }
    return nullptr;
}

void KestrovaMainContent::sync()
{
    const bool visible = editorVisible(m_store);
    const TerminalLayoutState layout = activeLayout(m_store);
    // A new pane tree (split, close, another area) or the editor coming or going changes the room
    // the terminals have; a directory change alone does not.
    const bool rearranged = visible != m_editorVisible || layout.root != m_shownRoot;
    m_shownRoot = layout.root;
    if (visible != m_editorVisible) {
        arrange(visible);
    } else {
        m_terminalSurface->setTerminalLayout(layout, keyboardPane(layout, m_focusCoordinator));
    }
    if (rearranged && m_hosting.redrawAllSessions) {
        m_hosting.redrawAllSessions();
    }
    // Keys the user moved away from the editor stay away: a focus request the editor has not
    // carried out yet (it waits for its text view) is dropped, so that a later relayout or rebuild
    // of the editor does not take the keys back.
    if (m_focusCoordinator.focusedTarget() != KestrovaFocusTarget::editorPanel()) {
        if (EditorWorkbenchStore* workbench = m_store.activeEditorWorkbench()) {
            if (const std::optional<EditorTab> tab = workbench->activeTab()) {
                if (EditorCoordinator* coordinator = workbench->existingCoordinator(*tab);
                    coordinator && coordinator->requestedFocus()) {
                    coordinator->setRequestedFocus(std::nullopt);
                }
            }
        }
    }
    if (m_editorSurface) {
        m_editorSurface->setEditorStore(m_store.activeEditorWorkbench());
        m_editorSurface->setFocused(m_focusCoordinator.focusedTarget() == KestrovaFocusTarget::editorPanel());
    }
}

void KestrovaMainContent::arrange(bool visible)
{
    // Showing or hiding the editor builds the terminal views again; the shells behind them stay.
    if (m_arrangement) {
        // The keyboard leaves the views going away without the toolkit handing it along the window's
        // chain (to the source-control list, the palette's field), which would move the focus model
        // there: with nothing holding the keys, the pane the model names takes them in the views made
        // next (`TerminalContainerView::runResizeFocus`).
        if (QWidget* focused = QApplication::focusWidget(); focused && m_arrangement->isAncestorOf(focused)) {
            focused->clearFocus();
            // Keys typed until a view made next has the keyboard would reach none: held, in order,
            // for the surface the model names (a pane's are its shell's), unless a hold is on already.
            if (!m_keyHold->isHolding()) {
                m_holdingFor = HoldingFor::focusedSurface;
                m_keyHold->hold(
                    [self = QPointer<KestrovaMainContent>(this)]() -> QWidget* {
                        return self ? self->focusedSurfaceWithKeys() : nullptr;
                    },
                    kPaneKeysLimitMilliseconds, KestrovaKeyHold::Asking::onFocus);
            }
        }
        m_arrangement->hide();
        m_arrangement->deleteLater();
    }
    m_editorVisible = visible;
    const TerminalLayoutState layout = activeLayout(m_store);
    KestrovaCommandActions actions = m_actions;
    KestrovaTerminalSurfaceContext context{
        &m_focusCoordinator,
        [actions](const TerminalPaneID& id) {
            actions.send(KestrovaCommand::focusTarget(KestrovaFocusTarget::terminalPane(id)));
        },
        [actions](const TerminalPaneID& id, const QUrl& url) {
            actions.send(KestrovaCommand::terminalWorkingDirectoryChanged(id, url));
        },
        m_hosting,
    };
    m_terminalSurface = new KestrovaTerminalSurface(layout, keyboardPane(layout, m_focusCoordinator), context);
    if (visible) {
        m_editorSurface = new KestrovaEditorSurfacePlaceholder(
            m_store.activeEditorWorkbench(), true,
            m_focusCoordinator.focusedTarget() == KestrovaFocusTarget::editorPanel(),
            [actions] { actions.send(KestrovaCommand::focusTarget(KestrovaFocusTarget::editorPanel())); });
        m_split = new ShellSplitView(ShellSplitView::Axis::horizontal, minimumTerminalWidth, minimumEditorWidth, 0.5,
                                     m_terminalSurface, m_editorSurface, this);
        m_arrangement = m_split;
    } else {
        m_editorSurface = nullptr;
        m_split = nullptr;
        m_terminalSurface->setParent(this);
        m_arrangement = m_terminalSurface;
    }
    m_arrangement->setGeometry(rect());
    m_arrangement->show();
    if (m_notice) {
        m_notice->raise();
    }
}

QWidget* KestrovaMainContent::noticeView() const
{
    return m_notice;
}

void KestrovaMainContent::resizeEvent(QResizeEvent* event)
{
    if (m_arrangement) {
        m_arrangement->setGeometry(rect());
    }
    if (m_notice) {
        m_notice->place();
    }
    QWidget::resizeEvent(event);
}

} // namespace kestrova
