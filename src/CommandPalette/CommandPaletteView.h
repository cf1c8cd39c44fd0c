#pragma once

#include "CommandPalette/CommandPaletteStore.h"
#include "Shell/ShellAppearance.h"
#include "Shell/ShellColorScheme.h"

#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace kestrova {

class CommandPaletteResultModel;

// The list of results: no selection or current index of its own (the highlight is the store's), no
// keyboard focus (typing stays in the search field), keys handed to the palette.
class CommandPaletteResultList : public QListView {
    Q_OBJECT
public:
    explicit CommandPaletteResultList(QWidget* parent = nullptr);

    // Lays the rows out now rather than on the next event-loop turn.
    void layOutRows() { executeDelayedItemsLayout(); }

protected:
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }
};

// The empty state: a symbol and two lines of text, centred.
class CommandPaletteEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit CommandPaletteEmptyState(QWidget* parent = nullptr);

    static QString titleText();
    static QString messageText();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The bottom strip: key hints on the left, the result text (the status, else the count) on the right.
class CommandPaletteFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 28;

    explicit CommandPaletteFooter(QWidget* parent = nullptr);

    // The state's status, else the number of entries followed by " results" (never singular) and,
    // when there is one, " · " and the state's notice.
    static QString resultText(const CommandPaletteState& state);

    const QString& shownResultText() const { return m_resultText; }
    void setResultText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_resultText;
};

// The palette panel: a search header (mode icon, search field, mode label), the results (or the
// empty state) and a footer. Everything it shows comes from the store's state, re-read on every
// `changed`; every edit and key goes to a store operation. Up, Down, Return and Escape without a
// modifier are the palette's wherever the focus is inside the panel; every other key edits the query.
// A click on a row steps the highlight there and activates it.
//
// The only state of its own is the search field's keyboard focus, taken when the panel is first shown.
class CommandPaletteView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 620;
    static constexpr int headerHeight = 48;
    static constexpr int resultsHeight = 300;
    static constexpr int listPadding = 8;
    static constexpr double cornerRadius = 12;
    // How long the list takes to bring the highlighted row to the middle.
    static constexpr int scrollMilliseconds = 60;

    explicit CommandPaletteView(CommandPaletteStore* store, QWidget* parent = nullptr);

    CommandPaletteStore* store() const { return m_store; }
    QLineEdit* searchField() const { return m_field; }
    CommandPaletteResultList* resultList() const { return m_list; }
    CommandPaletteResultModel* resultModel() const { return m_model; }
    CommandPaletteEmptyState* emptyState() const { return m_emptyState; }
    CommandPaletteFooter* footer() const { return m_footer; }
    bool isQueryFocused() const;

    // The symbol of the mode icon.
    static QString modeSymbol(CommandPaletteMode mode);
    CommandPaletteMode shownMode() const { return m_mode; }

    // Stops following the store: the panel keeps what it shows (while it fades out) and ignores input.
    void detachFromStore();

    // Paints the panel's own picture (surface, border) under `child`, a descendant, and answers whether
    // that picture is opaque all over the child: then nothing beneath the panel shows through there.
    bool paintPanelUnder(QPainter& painter, const QWidget* child);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    // Up, Down, Return and Escape without a modifier; answers whether the key is the palette's.
    static bool isPaletteKey(const QKeyEvent* event);
    void handleKey(const QKeyEvent* event);
    void activateRow(int row);
    void scrollToSelection(qint64 index);

    QPointer<CommandPaletteStore> m_store;
    QWidget* m_header;
    QLineEdit* m_field;
    CommandPaletteResultList* m_list;
    CommandPaletteResultModel* m_model;
    CommandPaletteEmptyState* m_emptyState;
    CommandPaletteFooter* m_footer;
    QVariantAnimation* m_scroll;
    CommandPaletteMode m_mode = CommandPaletteMode::files;
    std::optional<qint64> m_shownSelectedIndex;
    bool m_hasFocusedQuery = false;

    // What the panel's surface, footer strip and border depend on. They are painted once into a
    // picture for these, which each repaint (every keystroke repaints the rows over it) copies.
    struct BackgroundLook {
        QSize size;
        qreal ratio = 0;
        ShellColorScheme scheme = ShellColorScheme::light;
        ShellAppearance appearance;
        QRgb highlight = 0;
        QRgb stroke = 0;
        QRect footer;
        bool operator==(const BackgroundLook&) const = default;
    };
    void paintBackground(QPainter& painter);
    // The picture for the current look, painted again when the look changed.
    const QPixmap& background();
    std::optional<BackgroundLook> m_backgroundLook;
    QPixmap m_background;
    // The last area asked about by paintPanelUnder and whether the picture is opaque over it.
    std::optional<std::pair<QRect, bool>> m_opaqueArea;
};

} // namespace kestrova
