#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorUI/EditorLineLayoutMode.h"
#include "EditorUI/EditorStatusMessage.h"
#include "EditorUI/EditorTheme.h"
#include "EditorUI/EditorThemeMode.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace kestrova {

// One item of the bottom bar: a symbol and a one-line text on a faint rounded plate. The menu labels
// are pills too, then they open their menu when clicked; a pill without a symbol is a choice (a
// button) on a slightly stronger plate.
class EditorBottomBarPill final : public QAbstractButton {
    Q_OBJECT
public:
    EditorBottomBarPill(QString symbolName, QString text, const EditorThemePalette& colors, QWidget* parent = nullptr);

    const QString& symbolName() const { return m_symbolName; }
    // The width the pill would take showing `text` whole (only the symbol for an empty text).
    int widthFor(const QString& text) const;
    // Symbol and text in this colour instead of the quiet default (a warning, say).
    void setForeground(QColor color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The symbol and the gap after it; a pill without a symbol (a choice) has none.
    int symbolSpace() const;

    QString m_symbolName;
    EditorThemePalette m_colors;
    std::optional<QColor> m_foreground;
};

// The strip at the foot of an editor: line count, language, status items (what the language server is
// doing, the last message), the host's message (a save that failed or met a change on disk) with its
// choices as buttons beside it, and the theme and line layout menus at the right end. A short bar
// gives room first to a problem (a save that failed or met a change on disk) and its choices, then to
// the menus, then to an informational message, then to line count and language, and last to the
// status items, which elide and then give way. A problem too long for the bar shows its short text,
// else only its warning sign; the reason is in its tooltip and its choices open on a click. It keeps only the values
// it was built from (the theme's colours as read then); choices go out through the callbacks, also
// when the chosen item is the current one. Rebuild it, or call `rebuild`, whenever the
// coordinator's values change.
class BasicEditorBottomBar final : public QWidget {
    Q_OBJECT
public:
    using ThemeSelection = std::function<void(EditorThemeMode)>;
    using ModeSelection = std::function<void(EditorLineLayoutMode)>;
    using StatusAction = std::function<void(const QString&)>;

    static constexpr int kHeight = 24;

    // One status item: a symbol, a one-line text (elided when the bar is short) and its tooltip.
    struct StatusItem {
        QString symbolName;
        QString text;
        QString toolTip;
        bool operator==(const StatusItem&) const = default;
    };

    BasicEditorBottomBar(qint64 lineCount, EditorLanguageIdentifier language, EditorLineLayoutMode mode,
                         EditorThemeMode themeMode, const EditorTheme& theme, ThemeSelection onSelectTheme,
                         ModeSelection onSelectMode, QWidget* parent = nullptr);

    void rebuild(qint64 lineCount, EditorLanguageIdentifier language, EditorLineLayoutMode mode,
                 EditorThemeMode themeMode, const EditorTheme& theme, ThemeSelection onSelectTheme,
                 ModeSelection onSelectMode);

    // The host's message, shown after the status items; its actions, if any, as buttons after it and
    // in a menu the message opens. A choice answers only the message it was shown with, and only once
    // that message has been shown for `kChoiceSettleMilliseconds`: a press (a click, or a key in the
    // menu) that began on another message, or right after this one took its place, answers nothing.
    // The same message again keeps its choices as they are.
    void setStatusMessage(std::optional<EditorStatusMessage> message, StatusAction onAction);
    static constexpr int kChoiceSettleMilliseconds = 500;
    // Whether the message shown has been shown long enough for its choices to take a press.
    bool choicesSettled() const;
    const std::optional<EditorStatusMessage>& statusMessage() const { return m_statusMessage; }
    EditorBottomBarPill* statusPill() const { return m_statusPill; }
    QMenu* statusMenu() const { return m_statusMenu; }
    const QList<EditorBottomBarPill*>& statusActionPills() const { return m_statusActionPills; }

    // How the bar shares its width: who is served first (lower first). The server's status comes
    // before the document's count and language, so that a narrow view still shows it.
    enum class Rank { problem, choice, menu, message, status, document };
    struct WidthClaim {
        int preferred;
        int minimum;
        Rank rank;
        // Shorter whole forms, longest first. An item with any is shown in one of its forms or not
        // at all, never elided.
        QList<int> shorterForms = {};
    };
    // Each item's width out of `available`, `spacing` between shown items. In rank order (within a
    // rank, left to right) each item gets the width it prefers while that fits; the first that does
    // not fit gets its longest shorter form that fits, or else what is left, elided, if that is at
    // least its least width; every item ranked after it is left out (0).
    static QList<int> shareWidth(const QList<WidthClaim>& claims, int available, int spacing);
    // The text on one line: line breaks and runs of white space as single spaces.
    static QString oneLine(const QString& text);

    qint64 lineCount() const { return m_lineCount; }
    EditorLanguageIdentifier language() const { return m_language; }
    EditorLineLayoutMode mode() const { return m_mode; }
    EditorThemeMode themeMode() const { return m_themeMode; }
    const EditorThemePalette& themeColors() const { return m_colors; }

    // Shown after the language, in order; the bar is rebuilt only when they change.
    void setStatusItems(QList<StatusItem> items);
    const QList<StatusItem>& statusItems() const { return m_statusItems; }
    const QList<EditorBottomBarPill*>& statusPills() const { return m_statusPills; }

    // The pills from left to right: line count, language, status items, theme menu, layout menu.
    EditorBottomBarPill* lineCountPill() const { return m_lineCountPill; }
    EditorBottomBarPill* languagePill() const { return m_languagePill; }
    EditorBottomBarPill* themeMenuPill() const { return m_themeMenuPill; }
    EditorBottomBarPill* layoutMenuPill() const { return m_layoutMenuPill; }
    QMenu* themeMenu() const { return m_themeMenu; }
    QMenu* layoutMenu() const { return m_layoutMenu; }

    // "<count> lines"; the registry's display name of the language, else its raw value.
    static QString lineCountText(qint64 lineCount);
    static QString languageText(EditorLanguageIdentifier language);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kMargin = 10;
    static constexpr int kSpacing = 8;

    struct Slot {
        EditorBottomBarPill* pill;
        Rank rank;
        bool trailing;
        // Shown whole or not at all.
        bool whole = false;
    };

    void build();
    // Places the pills for the bar's width (see `shareWidth`).
    void arrange();
    void place(EditorBottomBarPill* pill, int width, int x);
    // Every choice, from its button or the message's menu, passes here: `serial` is the message it
    // was shown with, `pressSettled` whether the press that chose it began once that message had been
    // shown long enough.
    void runStatusAction(quint64 serial, const QString& title, bool pressSettled);
    QMenu* makeMenu(EditorBottomBarPill* pill);

    qint64 m_lineCount;
    EditorLanguageIdentifier m_language;
    EditorLineLayoutMode m_mode;
    EditorThemeMode m_themeMode;
    EditorThemePalette m_colors;
    ThemeSelection m_onSelectTheme;
    ModeSelection m_onSelectMode;
    std::optional<EditorStatusMessage> m_statusMessage;
    StatusAction m_onStatusAction;
    // Counts the messages shown (none counts too), and how long the one shown has been there.
    quint64 m_statusSerial = 0;
    QElapsedTimer m_statusShown;
    // The choice a press began on, and whether it began once its message had settled.
    QPointer<EditorBottomBarPill> m_pressedChoice;
    bool m_pressSettled = false;

    EditorBottomBarPill* m_lineCountPill = nullptr;
    EditorBottomBarPill* m_languagePill = nullptr;
    EditorBottomBarPill* m_themeMenuPill = nullptr;
    EditorBottomBarPill* m_layoutMenuPill = nullptr;
    QList<StatusItem> m_statusItems;
    QList<EditorBottomBarPill*> m_statusPills;
    QMenu* m_themeMenu = nullptr;
    QMenu* m_layoutMenu = nullptr;
    EditorBottomBarPill* m_statusPill = nullptr;
    QMenu* m_statusMenu = nullptr;
    QList<EditorBottomBarPill*> m_statusActionPills;
    // Every pill, left to right.
    QList<Slot> m_slots;
};

} // namespace kestrova
