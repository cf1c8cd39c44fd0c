/*
 * Keeps a drop-down of theme modes in step with a raw string. A user's choice travels from the
 * box's `activated` signal to `choose`, which stores the raw value, shows it and tells the host. A
 * value set by the host goes straight to `showSelection` and is not reported back. The preview
 * icons are plain pixmaps that can't follow a colour change, so they are drawn again on showing,
 * on palette or scheme changes and before the list opens.
 */
#include "EditorUI/EditorThemeSettingsPicker.h"

#include "EditorUI/EditorThemeSwatch.h"
#include "Shell/ShellColorScheme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include <functional>

namespace kestrova {

namespace {

// A drop-down whose swatch images are drawn again each time its list opens, so the `system`
// option shows the desktop's current setting. The list is a window of its own, which Qt gives no
// palette from the box: it takes the box's as it opens, so a dark settings window shows a dark list.
class SwatchComboBox final : public QComboBox {
public:
    // The callback is called without a check at each opening, so it must not be empty.
    SwatchComboBox(std::function<void()> beforePopup, QWidget* parent)
        : QComboBox(parent)
        , m_beforePopup(std::move(beforePopup))
    {
    }

    void showPopup() override
    {
        m_beforePopup();
        // The guard keeps the palette off the settings window itself, should the view still belong
        // to it.
        if (QWidget* list = view()->window(); list != window()) {
            // Every role as the box has it: the list's items would otherwise fall back on the
            // application's menu colours for roles nobody set.
            QPalette colours = palette();
            // The resolve mask marks which roles count as set. With its bits all on, none is
            // replaced by an inherited colour.
            colours.setResolveMask(~QPalette::ResolveMask(0));
            list->setPalette(colours);
            view()->setPalette(colours);
        }
        // Comes last, so that the list opens with the new icons and colours.
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_beforePopup;
};

// For a ratio of 2, the 34 x 14 swatch gets a 36 x 16 logical area and a pixmap of 72 x 32 pixels.
QIcon swatchIcon(EditorThemeMode mode, QColor strokeColor, qreal devicePixelRatio)
{
    // The two extra units leave one on each side, so the frame's stroke isn't cut off.
    const QSize logical(int(EditorThemeSwatch::kSize.width()) + 2, int(EditorThemeSwatch::kSize.height()) + 2);
    QPixmap pixmap(logical * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    EditorThemeSwatch::paint(painter, QRectF(QPointF(0, 0), QSizeF(logical)), mode, strokeColor);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

EditorThemeSettingsPicker::EditorThemeSettingsPicker(QString rawSelection, QWidget* parent)
    : QWidget(parent)
    , m_rawSelection(std::move(rawSelection))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_label = new QLabel(labelText(), this);
    m_comboBox = new SwatchComboBox([this] { refreshSwatches(); }, this);
    m_comboBox->setIconSize(QSize(int(EditorThemeSwatch::kSize.width()) + 2, int(EditorThemeSwatch::kSize.height()) + 2));
    m_comboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_label->setBuddy(m_comboBox);
    for (EditorThemeMode mode : allEditorThemeModes()) {
        m_comboBox->addItem(displayName(mode), rawValue(mode));
    }
    // The rows must exist by now, as both calls walk them. Qt selects the first row added to an
    // empty box; `showSelection` replaces that with the stored value's row or none.
    refreshSwatches();
    showSelection();

    layout->addWidget(m_label);
    layout->addWidget(m_comboBox, 1);

    // `activated` reports the user's choices, not index changes made by code.
    connect(m_comboBox, &QComboBox::activated, this, [this](int index) { choose(index); });
}

QString EditorThemeSettingsPicker::labelText()
{
    return QStringLiteral("Editor color scheme");
}

void EditorThemeSettingsPicker::setRawSelection(const QString& raw)
{
    m_rawSelection = raw;
    showSelection();
}

int EditorThemeSettingsPicker::optionCount() const
{
    return m_comboBox->count();
}

// An index outside the list gives an empty string, from the invalid variant Qt returns.
QString EditorThemeSettingsPicker::optionRawValue(int index) const
{
    return m_comboBox->itemData(index).toString();
}

QString EditorThemeSettingsPicker::optionText(int index) const
{
    return m_comboBox->itemText(index);
}

int EditorThemeSettingsPicker::selectedIndex() const
{
    return m_comboBox->currentIndex();
}

void EditorThemeSettingsPicker::choose(int index)
{
    if (index < 0 || index >= m_comboBox->count()) {
        return;
    }
    const QString raw = optionRawValue(index);
    const bool changed = raw != m_rawSelection;
    // Stored before the signal, so a host reading the property in its slot gets the new value.
    // Choosing the current option again emits nothing.
    m_rawSelection = raw;
    showSelection();
    if (changed) {
        emit rawSelectionChanged(m_rawSelection);
    }
}

bool EditorThemeSettingsPicker::event(QEvent* event)
{
    if (event->type() == ShellEnvironment::changeEventType() || event->type() == QEvent::PaletteChange) {
        refreshSwatches();
    }
    return QWidget::event(event);
}

void EditorThemeSettingsPicker::showEvent(QShowEvent* event)
{
    refreshSwatches();
    QWidget::showEvent(event);
}

void EditorThemeSettingsPicker::refreshSwatches()
{
    const QColor stroke = ShellTheme::primaryText().resolve(this);
    const qreal ratio = devicePixelRatioF();
    for (int index = 0; index < m_comboBox->count(); ++index) {
        const std::optional<EditorThemeMode> mode = editorThemeModeFromRawValue(optionRawValue(index));
        if (mode) {
            m_comboBox->setItemIcon(index, swatchIcon(*mode, stroke, ratio));
        }
    }
}

// Of equal raw values the first would win. With no match, index -1 clears the box.
void EditorThemeSettingsPicker::showSelection()
{
    const QSignalBlocker blocker(m_comboBox);
    // Exact match only: "System" or "" selects nothing.
    int found = -1;
    for (int index = 0; index < m_comboBox->count(); ++index) {
        if (optionRawValue(index) == m_rawSelection) {
            found = index;
            break;
        }
    }
    m_comboBox->setCurrentIndex(found);
}

} // namespace kestrova
