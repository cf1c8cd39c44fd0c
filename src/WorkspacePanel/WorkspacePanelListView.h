#pragma once

#include <QListView>

#include <functional>

namespace kestrova {

// The row list of a panel view: a list over a flat model whose rows the panel paints itself. Qt's own
// selection and current index stay unused (the highlight comes from the store), the list never
// scrolls to follow anything, and key presses go to the panel's handler: a key it does not take is
// ignored, so it goes on to the rest of the window, whatever Qt's list would have done with it.
// Only a press on a row gives the list the keys (its empty part is no control); while it has them,
// it is framed in the accent colour.
class WorkspacePanelListView : public QListView {
    Q_OBJECT
public:
    // Answers whether the key was taken.
    using KeyHandler = std::function<bool(QKeyEvent*)>;

    explicit WorkspacePanelListView(QWidget* parent = nullptr);

    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    // Room left empty below the last row.
    void setBottomMargin(int margin) { setViewportMargins(0, 0, 0, margin); }

signals:
    // After every layout of the rows and every scroll: widgets placed over rows follow from here.
    void rowsMoved();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    // The list never moves its current index on its own.
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return currentIndex(); }

private:
    KeyHandler m_keyHandler;
};

// The frame a list holding the keys is drawn with, along the edge of its viewport.
void paintFocusFrame(QWidget* viewport);

// Whether a key press carries no modifier (the keypad flag of the arrow keys does not count).
bool isUnmodifiedKey(const QKeyEvent* event);

} // namespace kestrova
