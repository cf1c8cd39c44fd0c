// The click rule on a plain window: a text box with scroll bars beside a field that holds the keys.
// Each part of the box is pressed through the window, as the display sends the press.

#include "Shell/ShellClickFocus.h"
#include "Shell/ShellSlimScrollBar.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

TEST(ShellClickFocusUiTest, APressOnAControlInsideATextBoxLeavesTheKeysAndTheTextStillTakesThem)
{
    // Put in place before the first press is sent, since each case below depends on the rule
    // already running.
    ShellClickFocus::install();
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* box = new QPlainTextEdit(&window);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    applySlimScrollBars(box);
    // A button laid over the text, as a view of ours may place one.
    auto* button = new QPushButton(QStringLiteral("Go"), box->viewport());
    // Kept at the top left of the viewport, clear of the point (200, 200) that the last case
    // presses as plain text.
    button->move(4, 4);
    QString text;
    // 300 lines of more than 200 characters, unwrapped, overflow a 600 by 400 window both ways, so
    // both bars appear and the wait below can end.
    for (int line = 0; line < 300; ++line) {
        text += QString::number(line) + QString(200, QLatin1Char('x')) + QLatin1Char('\n');
    }
    box->setPlainText(text);
    row->addWidget(field);
    row->addWidget(box, 1);
    window.resize(600, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return box->verticalScrollBar()->isVisible() && box->horizontalScrollBar()->isVisible(); }));
    const Qt::FocusPolicy policy = box->focusPolicy();

    // Turns a point of a widget into window coordinates, because the press goes to the window. A
    // null point stands for the centre, so (0, 0) itself cannot be asked for.
    const auto middleOf = [&](QWidget* widget, QPoint at = {}) {
        return widget->mapTo(&window, at.isNull() ? widget->rect().center() : at);
    };
    // The points are functions so that each is worked out just before its press, from the geometry
    // the widgets have then.
    const struct {
        const char* name;
        std::function<QPoint()> point;
        bool takes;
    } cases[] = {
        {"the vertical bar's track", [&] { return middleOf(box->verticalScrollBar(), {4, box->verticalScrollBar()->height() - 30}); }, false},
        {"the horizontal bar's track", [&] { return middleOf(box->horizontalScrollBar(), {box->horizontalScrollBar()->width() - 30, 4}); }, false},
        {"the corner between the bars", [&] { return middleOf(box->cornerWidget()); }, false},
        {"a button over the text", [&] { return middleOf(button); }, false},
        {"the text", [&] { return middleOf(box->viewport(), {200, 200}); }, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
        const QPoint point = test.point();
        // Pressing the window's QWindow rather than a widget leaves Qt to find the child under the
        // point, the way a press from the display travels.
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, point);
        processEvents();
        EXPECT_EQ(QApplication::focusWidget(), test.takes ? static_cast<QWidget*>(box) : static_cast<QWidget*>(field));
        EXPECT_EQ(box->focusPolicy(), policy) << "the box is held back from one press only";
    }
    // The bars did scroll.
    EXPECT_GT(box->verticalScrollBar()->value(), 0);
    // Both values start at 0 and the presses land 30 pixels from the far ends, past the handles. A
    // greater value shows that a press which leaves the focus alone still does its work in the
    // bar.
    EXPECT_GT(box->horizontalScrollBar()->value(), 0);
}
