/*
 * Shows the settings window and its editor pane, and keeps both in step with the stored editor
 * theme and the colour scheme. A theme picked in the pane is displayed first and then written
 * through KestrovaEditorThemeSetting, whose changed signal also brings in choices made elsewhere.
 * Colours are resolved per widget and set again on environment changes: the window sets its own
 * palette, and the pane then recolours its secondary labels. A guarded static pointer holds the
 * window shared by showSettingsWindow() and settingsWindow(), and it clears itself when the window
 * is deleted.
 */
#include "Kestrova/KestrovaSettingsView.h"

#include "EditorUI/EditorChromeSymbols.h"
#include "EditorUI/EditorThemeSettingsPicker.h"
#include "EditorUI/EditorThemeSwatch.h"
#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaStore.h"
#include "Shell/ShellColorScheme.h"
#include "Shell/ShellTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QKeyEvent>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrova {

namespace {

constexpr int kSectionRadius = 8;
constexpr int kSectionPadding = 12;
constexpr int kFormPadding = 16;

// A rounded, slightly raised box holding the rows of one form section.
class SettingsSection : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one pixel pen is centred on its path, so insetting by half a pixel keeps the outline
        // inside the widget and on whole pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(ShellTheme::divider().resolve(this), 1));
        painter.setBrush(ShellTheme::raisedSurface().resolve(this));
        painter.drawRoundedRect(box, kSectionRadius, kSectionRadius);
    }
};

// Starts from the widget's current palette and replaces only the roles named here. Children
// without a colour of their own for a role inherit it from this widget.
void applySchemeColors(QWidget* widget)
{
    QPalette palette = widget->palette();
    const QColor canvas = ShellTheme::canvas().resolve(widget);
    const QColor text = ShellTheme::primaryText().resolve(widget);
    palette.setColor(QPalette::Window, canvas);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Button, ShellTheme::raisedSurface().resolve(widget));
    palette.setColor(QPalette::Base, ShellTheme::raisedSurface().resolve(widget));
    // Frames and the tab bar's edge drawn as hairlines of the scheme, not the style's bright bevels.
    const QColor line = ShellTheme::divider().resolve(widget);
    for (const QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark}) {
        palette.setColor(role, line);
    }
    widget->setPalette(palette);
}

// Gives a null icon when the symbol is not found, so the tab then shows its text alone. The colour
// is baked into the pixmap, which is why a scheme change needs a new icon.
QIcon symbolIcon(const QString& name, const QColor& color)
{
    const std::optional<ShellTemplateImage> image = editorSymbolImage(name);
    if (!image) {
        return {};
    }
    return QIcon(QPixmap::fromImage(image->render(QSize(32, 32), color)));
}

// The pointer is a QPointer because the window is deleted on closing: it then reads as null, and
// the next request builds a new window instead of using a dangling one.
QPointer<KestrovaSettingsView>& openSettingsWindow()
{
    static QPointer<KestrovaSettingsView> window;
    return window;
}

} // namespace

// MARK: editor pane

KestrovaEditorSettingsPane::KestrovaEditorSettingsPane(QWidget* parent)
    : QWidget(parent)
{
    // Reading comes first because the picker is built with the stored text. The refusal is kept
    // until its label exists at the end of the constructor.
    QString refusal;
    m_editorTheme = KestrovaEditorThemeSetting::read(&refusal);
    setObjectName(QStringLiteral("editorSettingsPane"));
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding);
    form->setSpacing(6);

    m_sectionTitle = new QLabel(QStringLiteral("Editor"), this);
    QFont titleFont = m_sectionTitle->font();
    titleFont.setBold(true);
    m_sectionTitle->setFont(titleFont);
    m_sectionTitle->setContentsMargins(4, 0, 0, 0);
    form->addWidget(m_sectionTitle);

    m_section = new SettingsSection(this);
    auto* rows = new QVBoxLayout(m_section);
    rows->setContentsMargins(kSectionPadding, kSectionPadding, kSectionPadding, kSectionPadding);
    rows->setSpacing(8);
    m_picker = new EditorThemeSettingsPicker(m_editorTheme, m_section);
    rows->addWidget(m_picker);

    m_descriptionRow = new QWidget(m_section);
    auto* row = new QHBoxLayout(m_descriptionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(descriptionSpacing);
    m_swatch = new EditorThemeSwatch(EditorThemeMode::system, m_descriptionRow);
    m_description = new QLabel(m_descriptionRow);
    QFont caption = m_description->font();
    caption.setPixelSize(captionPixelSize);
    m_description->setFont(caption);
    m_description->setWordWrap(true);
    row->addWidget(m_swatch, 0, Qt::AlignVCenter);
    row->addWidget(m_description, 1, Qt::AlignVCenter);
    rows->addWidget(m_descriptionRow);

    form->addWidget(m_section);

    m_fileProblem = new QLabel(this);
    m_fileProblem->setWordWrap(true);
    m_fileProblem->setTextFormat(Qt::PlainText);
    m_fileProblem->setContentsMargins(4, 0, 0, 0);
    form->addWidget(m_fileProblem);
    form->addStretch(1);

    connect(m_picker, &EditorThemeSettingsPicker::rawSelectionChanged, this,
            &KestrovaEditorSettingsPane::chooseEditorTheme);
    connect(&KestrovaEditorThemeSetting::shared(), &KestrovaEditorThemeSetting::changed, this,
            &KestrovaEditorSettingsPane::showEditorTheme);
    // The swatch was built with a placeholder mode, so this first call gives it the stored one and
    // fills in the description, or hides the row.
    showEditorTheme(m_editorTheme);
    showFileProblem(refusal);
    applyColors();
}

void KestrovaEditorSettingsPane::chooseEditorTheme(const QString& text)
{
    // Shown at once; the windows follow through the setting.
    showEditorTheme(text);
    // The result of the write replaces any earlier problem: an empty one clears and hides the
    // label, so a successful write also removes a message left from reading.
    showFileProblem(KestrovaEditorThemeSetting::write(text));
}

void KestrovaEditorSettingsPane::showFileProblem(const QString& refusal)
{
    m_fileProblem->setText(refusal.isEmpty() ? QString()
                                             : QStringLiteral("Settings file not used: ") + refusal);
    m_fileProblem->setVisible(!refusal.isEmpty());
}

void KestrovaEditorSettingsPane::showEditorTheme(const QString& text)
{
    m_editorTheme = text;
    // A choice made in the picker is already held there, so it is not set again; a change from
    // elsewhere is passed on to it.
    if (m_picker->rawSelection() != text) {
        m_picker->setRawSelection(text);
    }
    const std::optional<EditorThemeMode> mode = KestrovaStore::decodeEditorThemeMode(text);
    if (mode) {
        m_swatch->setMode(*mode);
        m_description->setText(detailText(*mode));
    }
    // Text that names no mode leaves the old swatch and description in place, so the row has to be
    // hidden or it would describe the wrong theme.
    m_descriptionRow->setVisible(mode.has_value());
}

void KestrovaEditorSettingsPane::applyColors()
{
    // The secondary colour is set explicitly on the labels, so a palette inherited from the window
    // does not replace it; it has to be resolved again on each change.
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, ShellTheme::secondaryText().resolve(this));
    m_description->setPalette(secondary);
    m_fileProblem->setPalette(secondary);
}

bool KestrovaEditorSettingsPane::event(QEvent* event)
{
    // The base class handles the event before the labels are recoloured. applyColors() changes
    // only the children's palettes, not this widget's, so it does not set off another
    // PaletteChange here.
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::PaletteChange) {
        const bool result = QWidget::event(event);
        applyColors();
        return result;
    }
    return QWidget::event(event);
}

// MARK: settings view

KestrovaSettingsView::KestrovaSettingsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("Settings"));
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    // With 20 on each side, the 620 by 420 tab view makes the window's content 660 by 460.
    layout->setContentsMargins(scenePadding, scenePadding, scenePadding, scenePadding);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setFixedSize(tabViewSize);
    // Created without a parent: addTab() takes it into the tab widget, which then owns it.
    m_editorPane = new KestrovaEditorSettingsPane();
    m_tabs->addTab(m_editorPane, QStringLiteral("Editor"));
    layout->addWidget(m_tabs, 0, Qt::AlignCenter);
    applyColors();
}

void KestrovaSettingsView::applyColors()
{
    applySchemeColors(this);
    m_tabs->setTabIcon(0, symbolIcon(QStringLiteral("text.cursor"), ShellTheme::primaryText().resolve(this)));
}

bool KestrovaSettingsView::event(QEvent* event)
{
    // PaletteChange is left out on purpose: applyColors() sets this widget's own palette, and
    // reacting to that would enter it again from its own call.
    if (event->type() == ShellEnvironment::changeEventType()) {
        applyColors();
    }
    return QWidget::event(event);
}

KestrovaSettingsView* KestrovaSettingsView::showSettingsWindow(QWidget* from)
{
    QPointer<KestrovaSettingsView>& window = openSettingsWindow();
    if (!window) {
        window = new KestrovaSettingsView();
        // Closing deletes the window, so a pointer returned from here must not be kept past that
        // without a guard.
        window->setAttribute(Qt::WA_DeleteOnClose);
        // It keeps no application alive on its own: closing the last main window still quits.
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    if (from) {
        // Drawn in the scheme of the window it was opened from, and over it.
        ShellEnvironment::setPreferredColorScheme(window, ShellEnvironment::colorScheme(from));
        // The size must be settled before centring. A 660 by 460 frame over a 1000 by 800 window
        // at the origin gets its corner at (170, 170). Without a view to start from, scheme and
        // position are left alone.
        window->adjustSize();
        const QRect over = from->window()->frameGeometry();
        QRect frame = window->frameGeometry();
        frame.moveCenter(over.center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void KestrovaSettingsView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Delete-on-close goes through deleteLater(), so this object and the event are still valid
        // after close() returns.
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

KestrovaSettingsView* KestrovaSettingsView::settingsWindow()
{
    return openSettingsWindow();
}

} // namespace kestrova
