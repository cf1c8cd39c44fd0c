/*
 * Shows a column of workspace areas, with a button for a new one above a row for each. The area
 * list and active id come in through setAreas and setActiveAreaID, and clicks and edits go out as
 * commands through send, so the list and highlight change only when the owner hands them back. The
 * panel holds the short-lived state: which title is edited, the draft texts, and which close
 * button is armed. Handlers change that state and then call syncRows, which passes it to the rows
 * through present. A command's receiver may call back into the panel before send returns, so the
 * order of state changes and sends matters.
 */
#include "Kestrova/KestrovaWorkspaceTabsPanel.h"

#include "Kestrova/KestrovaSymbolView.h"
#include "Shell/ShellGlassSurface.h"
#include "Shell/ShellTheme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QApplication>
#include <QVBoxLayout>

namespace kestrova {

namespace {

constexpr int kRowHeight = 34;
constexpr double kRowCornerRadius = 8;
// A side of 18 in a row 34 high leaves 8 pixels above and below the button.
constexpr int kCloseSide = 18;

QFont semiboldFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with 0.16 ends
// at 0.08.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// "New Tab" with a plus, filling the width, in the secondary colour.
class NewTabButton : public QAbstractButton {
public:
    explicit NewTabButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("New Tab"));
        // Without a focus policy a click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setFont(semiboldFont(12));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::ArrowCursor);
    }

    // The extra 16 pixels are the 8 above and 8 below that paintEvent takes off, so one line of
    // text just fits.
    QSize sizeHint() const override { return QSize(120, fontMetrics().height() + 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = ShellTheme::secondaryText().resolve(this);
        const QRectF content = QRectF(rect()).adjusted(10, 8, -10, -8);
        const double symbol = 12;
        KestrovaSymbolView::paintSymbol(painter, QStringLiteral("plus"),
                                        QRectF(content.left(), content.center().y() - symbol / 2, symbol, symbol),
                                        color);
        painter.setFont(font());
        painter.setPen(color);
        // The text starts 28 pixels from the left edge: the 10 inset, the 12 of the symbol and a
        // gap of 6.
        painter.drawText(content.adjusted(symbol + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The close button at a row's end: an "xmark" on a clear circle, or when armed a red
// "xmark.circle.fill" on a faint red circle.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(kCloseSide, kCloseSide);
        setFocusPolicy(Qt::NoFocus);
        // The flag is false already; the call gives the button its first tooltip.
        setArmed(false);
    }

    bool isArmed() const { return m_armed; }
    void setArmed(bool armed)
    {
        m_armed = armed;
        setToolTip(armed ? QStringLiteral("Confirm close workspace") : QStringLiteral("Close workspace"));
        update();
    }
    QString symbolName() const { return m_armed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("xmark"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor red(255, 59, 48);
        if (m_armed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(red, 0.16));
            painter.drawEllipse(QRectF(rect()));
        }
        // A 10 pixel symbol centred in the 18 pixel button keeps 4 pixels on each side.
        QRectF symbol(0, 0, 10, 10);
        symbol.moveCenter(QRectF(rect()).center());
        KestrovaSymbolView::paintSymbol(painter, symbolName(), symbol,
                                        m_armed ? red : ShellTheme::secondaryText().resolve(this));
    }

private:
    bool m_armed = false;
};

} // namespace

// One area's row. It holds no state of its own: the panel tells it what to show.
class KestrovaWorkspaceTabRow : public QWidget {
public:
    // The row keeps the area's id and not a pointer to the area, because setAreas replaces the
    // whole list. Its pointer to the panel is plain: the panel is its parent and deletes its rows
    // in its own destructor.
    KestrovaWorkspaceTabRow(KestrovaWorkspaceTabsPanel* panel, QUuid id) : QWidget(panel), m_panel(panel), m_id(id)
    {
        setFixedHeight(kRowHeight);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 6, 0);
        layout->setSpacing(8);
        m_symbol = new KestrovaSymbolView(QStringLiteral("terminal.fill"), 11, ShellTheme::secondaryText(), this);
        layout->addWidget(m_symbol);
        m_title = new TitleLabel(this);
        layout->addWidget(m_title, 0);
        // The title takes only its own width and the stretch takes the rest, so a press beside the
        // text lands on the row and selects, while one on the text renames.
        layout->addStretch(1);
        m_close = new CloseButton(this);
        layout->addWidget(m_close);
        QObject::connect(m_close, &QAbstractButton::clicked, this, [this] { m_panel->closeButtonClicked(m_id); });
    }

    QWidget* titleLabel() const { return m_title; }
    QLineEdit* titleField() const { return m_field; }
    CloseButton* closeButton() const { return m_close; }

    // Brings the row in line with the panel's state and may be called at any time. The title field
    // is made or dropped only when editing changes; while it exists the draft is not written into
    // it again, so a sync during typing leaves text and cursor alone.
    void present(const KestrovaWorkspaceArea& area, bool active, bool editing, bool armed, const QString& draft)
    {
        m_active = active;
        m_symbol->setColor(active ? ShellTheme::accent() : ShellTheme::secondaryText());
        m_title->setText(area.title);
        m_title->setForeground(active ? ShellTheme::primaryText() : ShellTheme::secondaryText());
        m_close->setArmed(armed);
        if (editing && !m_field) {
            m_field = new TitleField(this);
            m_field->setText(draft);
            // Index 1 is the place just after the symbol, in front of the title that is hidden
            // next.
            static_cast<QHBoxLayout*>(layout())->insertWidget(1, m_field, 1);
            m_title->hide();
            m_field->show();
            // Typing starts at once.
            m_field->setFocus(Qt::OtherFocusReason);
            // Reported here as well, since setFocus brings a focus-in event at once only if the
            // field is visible in an active window.
            m_panel->titleFieldFocusChanged(m_id, true);
        } else if (!editing && m_field) {
            QLineEdit* field = m_field;
            // Cleared before hide, because hiding a focused field sends it a focus-out event, and
            // focusOutEvent reports only while m_field still points to the field.
            m_field = nullptr;
            field->hide();
            // Deletion is put off because this can run inside the field's own handler, as when
            // Return or a loss of focus ends the rename.
            field->deleteLater();
            m_title->show();
        }
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_panel->selectArea(m_id);
        }
        // Accepted for the other buttons too, so that a press on a row does not travel on to the
        // panel.
        event->accept();
    }

    // A double click anywhere on the row renames too.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // While the field is open a double click beside it must not start over: startRename would
        // set the stored draft back to the area's title.
        if (event->button() == Qt::LeftButton && !m_field) {
            m_panel->startRename(m_id);
        }
        event->accept();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kRowCornerRadius, kRowCornerRadius);
        painter.fillPath(path, withAlpha(ShellTheme::primaryText().resolve(this), m_active ? 0.13 : 0.04));
    }

private:
    // Draws the title, cut with an ellipsis when space is short, and turns a left press into a
    // rename.
    class TitleLabel : public QWidget {
    public:
        explicit TitleLabel(KestrovaWorkspaceTabRow* row) : QWidget(row), m_row(row)
        {
            setFont(semiboldFont(12));
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        const QString& text() const { return m_text; }
        void setText(const QString& text)
        {
            // Each syncRows sets the title again, so an unchanged text skips the new layout pass.
            if (text != m_text) {
                m_text = text;
                updateGeometry();
                update();
            }
        }
        void setForeground(const ShellThemeColor& color)
        {
            m_color = color;
            update();
        }
        QSize sizeHint() const override
        {
            return QSize(fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height());
        }
        // A minimum width of zero lets the layout squeeze a long title instead of widening the
        // panel; paintEvent then elides it.
        QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

    protected:
        void mousePressEvent(QMouseEvent* event) override
        {
            if (event->button() == Qt::LeftButton) {
                // The press stops here and does not reach the row's selectArea; startRename
                // selects the area itself.
                m_row->m_panel->startRename(m_row->m_id);
            }
            event->accept();
        }
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setFont(font());
            painter.setPen(m_color.resolve(this));
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
        }

    private:
        KestrovaWorkspaceTabRow* m_row;
        QString m_text;
        ShellThemeColor m_color = ShellTheme::secondaryText();
    };

    // The editor that stands in for the title. It reports typing, Return, Escape and focus changes
    // to the panel, which decides whether the text is kept.
    class TitleField : public QLineEdit {
    public:
        explicit TitleField(KestrovaWorkspaceTabRow* row) : QLineEdit(row), m_row(row)
        {
            setFont(semiboldFont(12));
            setFrame(false);
            setPlaceholderText(QString());
            setAttribute(Qt::WA_MacShowFocusRect, false);
            QPalette palette = this->palette();
            // A clear base lets the row's own fill show through behind the text.
            palette.setColor(QPalette::Base, Qt::transparent);
            setPalette(palette);
            // textEdited fires for the user's typing but not for setText, so filling in the draft
            // in present does not come back as an edit.
            QObject::connect(this, &QLineEdit::textEdited, this,
                             [this](const QString& text) { m_row->m_panel->setDraftTitle(m_row->m_id, text); });
            QObject::connect(this, &QLineEdit::returnPressed, this,
                             [this] { m_row->m_panel->finishRename(m_row->m_id, true); });
        }

    protected:
        void keyPressEvent(QKeyEvent* event) override
        {
            if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
                event->accept();
                m_row->m_panel->finishRename(m_row->m_id, false);
                // The field has been detached and hidden by now, so the base class does not get
                // the key.
                return;
            }
            QLineEdit::keyPressEvent(event);
        }
        // The field's keys are its own while it edits: the window's shortcuts wait.
        bool event(QEvent* event) override
        {
            if (event->type() == QEvent::ShortcutOverride) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                    // Accepting the override makes Qt deliver the key to this field as an ordinary
                    // key press, which keyPressEvent or returnPressed then handles, instead of
                    // firing a shortcut.
                    event->accept();
                    return true;
                }
            }
            return QLineEdit::event(event);
        }
        void focusInEvent(QFocusEvent* event) override
        {
            QLineEdit::focusInEvent(event);
            m_row->m_panel->titleFieldFocusChanged(m_row->m_id, true);
        }
        void focusOutEvent(QFocusEvent* event) override
        {
            QLineEdit::focusOutEvent(event);
            // A field being thrown away (its row left editing) commits nothing.
            if (m_row->m_field == this) {
                m_row->m_panel->titleFieldFocusChanged(m_row->m_id, false);
            }
        }

    private:
        KestrovaWorkspaceTabRow* m_row;
    };

    KestrovaWorkspaceTabsPanel* m_panel;
    QUuid m_id;
    bool m_active = false;
    KestrovaSymbolView* m_symbol = nullptr;
    TitleLabel* m_title = nullptr;
    // Set only while this row's title is being edited; present tells from it whether the field
    // must be made or removed.
    QLineEdit* m_field = nullptr;
    CloseButton* m_close = nullptr;
};

KestrovaWorkspaceTabsPanel::KestrovaWorkspaceTabsPanel(QList<KestrovaWorkspaceArea> areas,
                                                       std::optional<QUuid> activeAreaID, bool isFocused,
                                                       std::shared_ptr<KestrovaCommandBus> commandBus, QWidget* parent)
    : QWidget(parent)
    , m_areas(std::move(areas))
    , m_activeAreaID(activeAreaID)
    , m_isFocused(isFocused)
    , m_actions(KestrovaCommandActions::forBus(commandBus))
{
    // The background stays outside the layout, so resizeEvent has to size it, and it is lowered to
    // lie beneath the other children.
    m_background = new ShellGlassSurface(ShellGlassSurface::Tone::panel, this);
    m_background->lower();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    m_newTabButton = new NewTabButton(this);
    connect(m_newTabButton, &QAbstractButton::clicked, this, &KestrovaWorkspaceTabsPanel::createArea);
    layout->addWidget(m_newTabButton);
    // This inner layout holds nothing but rows, so a row's index in it can match its area's index
    // in m_areas; syncRows relies on that.
    m_rowsLayout = new QVBoxLayout();
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    layout->addLayout(m_rowsLayout);
    layout->addStretch(1);
    m_disarmTimer.setSingleShot(true);
    m_disarmTimer.setInterval(kArmedCloseMilliseconds);
    connect(&m_disarmTimer, &QTimer::timeout, this, [this] {
        setConfirmingClose(std::nullopt);
        syncRows();
    });
    syncRows();
}

KestrovaWorkspaceTabsPanel::~KestrovaWorkspaceTabsPanel()
{
    // Rows go first, while the panel is whole: a title field that loses the focus as it goes must
    // find a panel that commits nothing.
    m_tearingDown = true;
    // Stops the timer and takes the filter off the application before the rows go, since
    // eventFilter looks up a row's button.
    setConfirmingClose(std::nullopt);
    qDeleteAll(m_rows);
    m_rows.clear();
}

void KestrovaWorkspaceTabsPanel::setAreas(const QList<KestrovaWorkspaceArea>& areas)
{
    if (areas == m_areas) {
        return;
    }
    // Replacing the list invalidates pointers that area() returned earlier.
    m_areas = areas;
    syncRows();
}

void KestrovaWorkspaceTabsPanel::setActiveAreaID(const std::optional<QUuid>& id)
{
    if (id == m_activeAreaID) {
        return;
    }
    m_activeAreaID = id;
    // A change of active area withdraws a pending close, but leaves a rename in progress alone.
    setConfirmingClose(std::nullopt);
    syncRows();
}

void KestrovaWorkspaceTabsPanel::send(const KestrovaCommand& command)
{
    m_actions.send(command);
}

void KestrovaWorkspaceTabsPanel::createArea()
{
    // No row is added here; it appears once setAreas brings a list with the new area.
    send(KestrovaCommand::createWorkspaceArea());
}

void KestrovaWorkspaceTabsPanel::selectArea(const QUuid& id)
{
    setConfirmingClose(std::nullopt);
    syncRows();
    // The area shown already: selecting it again would only take the keys from where the user left
    // them (the editor) to its pane. A row is no place to type.
    if (id == m_activeAreaID) {
        return;
    }
    send(KestrovaCommand::focusWorkspaceArea(id));
}

void KestrovaWorkspaceTabsPanel::startRename(const QUuid& id)
{
    if (!area(id)) {
        return;
    }
    setConfirmingClose(std::nullopt);
    // With A's field holding "build", a click on B's title first sends the rename of A to "build",
    // and only then is B's edit set up.
    commitRenameOtherThan(id);
    // Read after the commit: the store may hand this panel its renamed areas as it takes it.
    const KestrovaWorkspaceArea* renamed = area(id);
    if (!renamed) {
        return;
    }
    // The draft must be stored before syncRows, which fills the new field from it.
    m_draftTitles.insert(id, renamed->title);
    m_editingAreaID = id;
    syncRows();
    send(KestrovaCommand::focusWorkspaceArea(id));
    // Selecting the area asks its pane for the keys; the title field keeps them while it edits.
    send(KestrovaCommand::focusTarget(KestrovaFocusTarget::leftPanel()));
}

void KestrovaWorkspaceTabsPanel::finishRename(const QUuid& id, bool keep)
{
    // One edit can be ended twice, for example by Return and then by the focus moving; the second
    // call finds the id gone and does nothing.
    if (m_editingAreaID != id) {
        return;
    }
    if (keep) {
        commitRename(id);
    } else {
        // Reset before syncRows takes the field away, so that nothing on the way can still commit
        // the dropped text.
        m_editingAreaID.reset();
        m_focusedEditorAreaID.reset();
        m_draftTitles.remove(id);
        syncRows();
    }
    // The keys go back to the area.
    send(KestrovaCommand::focusWorkspaceArea(id));
}

void KestrovaWorkspaceTabsPanel::setDraftTitle(const QUuid& id, const QString& text)
{
    // No sync is needed, as the field already shows the text. The draft is kept here so that
    // commitRename can read it without the widget.
    m_draftTitles.insert(id, text);
}

void KestrovaWorkspaceTabsPanel::commitRename(const QUuid& id)
{
    if (m_editingAreaID != id) {
        return;
    }
    const KestrovaWorkspaceArea* renamed = area(id);
    // Sent as typed: the store trims it.
    const QString text = m_draftTitles.value(id, renamed ? renamed->title : QString());
    // Sent while the field is still up. If the renamed areas come back during the call, the label
    // has the new title before it is shown again.
    send(KestrovaCommand::renameWorkspaceArea(id, text));
    m_editingAreaID.reset();
    m_focusedEditorAreaID.reset();
    syncRows();
}

void KestrovaWorkspaceTabsPanel::commitRenameOtherThan(const QUuid& id)
{
    // A rename ends with the text typed however it ends (another row's title clicked, another area
    // closed, the field left), as a click beside it ends it; only Escape drops it.
    if (m_editingAreaID && *m_editingAreaID != id) {
        commitRename(*m_editingAreaID);
    }
}

void KestrovaWorkspaceTabsPanel::titleFieldFocusChanged(const QUuid& id, bool focused)
{
    // During destruction the rows are going and no command may be sent on their behalf.
    if (m_tearingDown) {
        return;
    }
    if (focused) {
        m_focusedEditorAreaID = id;
        return;
    }
    if (m_focusedEditorAreaID == id) {
        m_focusedEditorAreaID.reset();
    }
    // Whatever takes the keyboard focus away from the field commits the edit.
    if (m_editingAreaID == id) {
        commitRename(id);
    }
}

void KestrovaWorkspaceTabsPanel::closeButtonClicked(const QUuid& id)
{
    const KestrovaWorkspaceArea* closing = area(id);
    // An id that is no longer in the list counts as zero panes and so takes the direct way below.
    const qsizetype panes = closing ? closing->terminalLayout.panes.size() : 0;
    // An area with one pane closes at the first click. With three panes the first click only arms
    // the button; the second finds the id already stored and closes.
    if (panes < 2 || m_confirmingCloseAreaID == id) {
        setConfirmingClose(std::nullopt);
        // The closed area's own rename goes with it.
        commitRenameOtherThan(id);
        // Dropped without a commit, so no rename is sent for an area about to close, while another
        // row's edit was committed just above.
        m_editingAreaID.reset();
        syncRows();
        send(KestrovaCommand::closeWorkspaceArea(id));
        return;
    }
    setConfirmingClose(id);
    syncRows();
}

// The one place that changes the armed id, keeping the timer and the application-wide filter in
// step with it. It does not repaint: callers that go on using the panel follow it with syncRows.
void KestrovaWorkspaceTabsPanel::setConfirmingClose(const std::optional<QUuid>& id)
{
    if (id == m_confirmingCloseAreaID) {
        // The same id again restarts the wait; clearing what is clear already does nothing.
        if (id) {
            m_disarmTimer.start();
        }
        return;
    }
    m_confirmingCloseAreaID = id;
    if (id) {
        // An armed button waits for its second click only a moment, and no other click comes between.
        m_disarmTimer.start();
        // Moving straight from one armed row to another installs the filter again, but Qt keeps a
        // single entry for each filter object, so one removal is enough.
        qApp->installEventFilter(this);
    } else {
        m_disarmTimer.stop();
        qApp->removeEventFilter(this);
    }
}

bool KestrovaWorkspaceTabsPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt hands a press to the native window object before the widget, and the filter sees both.
    // The widget test skips the first, which would otherwise disarm the button even when the press
    // is on it. If that row is gone the lookup gives null, and a press on any widget disarms.
    if (m_confirmingCloseAreaID
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin
            || type == QEvent::NonClientAreaMouseButtonPress)
        && watched->isWidgetType() && watched != closeButtonFor(*m_confirmingCloseAreaID)) {
        setConfirmingClose(std::nullopt);
        syncRows();
    }
    // The press is not swallowed: with A armed, pressing B's close button disarms A, and B then
    // handles its click as usual.
    return QWidget::eventFilter(watched, event);
}

QWidget* KestrovaWorkspaceTabsPanel::rowFor(const QUuid& id) const
{
    return m_rows.value(id);
}

QWidget* KestrovaWorkspaceTabsPanel::titleLabelFor(const QUuid& id) const
{
    const KestrovaWorkspaceTabRow* row = m_rows.value(id);
    return row ? row->titleLabel() : nullptr;
}

// Null for an unknown id, and also for a row whose title is not being edited.
QLineEdit* KestrovaWorkspaceTabsPanel::titleFieldFor(const QUuid& id) const
{
    const KestrovaWorkspaceTabRow* row = m_rows.value(id);
    return row ? row->titleField() : nullptr;
}

QAbstractButton* KestrovaWorkspaceTabsPanel::closeButtonFor(const QUuid& id) const
{
    const KestrovaWorkspaceTabRow* row = m_rows.value(id);
    return row ? row->closeButton() : nullptr;
}

void KestrovaWorkspaceTabsPanel::mousePressEvent(QMouseEvent* event)
{
    // The empty part has nothing to type into or act on: the pane or editor that had the keys keeps
    // them, and the focus with them.
    event->accept();
}

void KestrovaWorkspaceTabsPanel::resizeEvent(QResizeEvent* event)
{
    m_background->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// The pointer leads into m_areas and holds only until the list is replaced, so look the area up
// again after a send. Null if no area has the id.
const KestrovaWorkspaceArea* KestrovaWorkspaceTabsPanel::area(const QUuid& id) const
{
    for (const KestrovaWorkspaceArea& candidate : m_areas) {
        if (candidate.id == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// Makes the rows match the panel's state, reusing the widget of each area that stays so that an
// open title field survives. Rows of missing areas go first, so the layout indexes compared below
// count only live rows.
void KestrovaWorkspaceTabsPanel::syncRows()
{
    // Rows of areas that are gone.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!area(it.key())) {
            KestrovaWorkspaceTabRow* row = it.value();
            m_rowsLayout->removeWidget(row);
            row->hide();
            // Hidden at once but deleted later, because the sync may have been set off from this
            // row's own close button.
            row->deleteLater();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype index = 0; index < m_areas.size(); ++index) {
        const KestrovaWorkspaceArea& shown = m_areas[index];
        KestrovaWorkspaceTabRow* row = m_rows.value(shown.id);
        if (!row) {
            row = new KestrovaWorkspaceTabRow(this, shown.id);
            m_rows.insert(shown.id, row);
            // A row that appears keeps the draft it has, else starts from the title.
            m_draftTitles.insert(shown.id, m_draftTitles.value(shown.id, shown.title));
        }
        // A new row has index -1 and is inserted. When A, B, C becomes C, A, B, only C moves, from
        // 2 to 0; A and B are then found in place.
        if (m_rowsLayout->indexOf(row) != index) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(int(index), row);
        }
        row->present(shown, shown.id == m_activeAreaID, shown.id == m_editingAreaID, shown.id == m_confirmingCloseAreaID,
                  m_draftTitles.value(shown.id, shown.title));
        // A child added to a panel already on screen stays hidden until it is shown explicitly.
        row->setVisible(true);
    }
}

} // namespace kestrova
