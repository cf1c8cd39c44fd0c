#include "Kestrova/KestrovaKeyHold.h"
#include "Kestrova/KestrovaKeyTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kestrova;

// Keys held for a view that is not ready go to it on the first pass over the queued work after it
// says it may be, without waiting for the hold's poll (whose timer that pass does not run); a
// recheck while the view is still not ready keeps them held, and one without a hold does nothing.
TEST(KestrovaKeyHoldUiTest, ARecheckHandsTheHeldKeysOverOnceTheViewIsReady)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* leaving = new QLineEdit(&window);
    auto* target = new QLineEdit(&window);
    layout->addWidget(leaving);
    layout->addWidget(target);
    window.show();

    bool ready = false;
    KestrovaKeyHold hold(&window);
    hold.hold([&]() -> QWidget* { return ready ? target : nullptr; });
    for (const QChar character : QStringLiteral("ab")) {
        const int key = Qt::Key_A + (character.unicode() - 'a');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QApplication::sendEvent(leaving, &press);
        QApplication::sendEvent(leaving, &release);
    }
    EXPECT_EQ(hold.heldCount(), 4);

    hold.recheck();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(hold.isHolding());
    EXPECT_TRUE(target->text().isEmpty());

    ready = true;
    hold.recheck();
    hold.recheck();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(hold.isHolding());
    EXPECT_EQ(target->text(), QStringLiteral("ab"));
    EXPECT_TRUE(leaving->text().isEmpty());

    hold.recheck();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(target->text(), QStringLiteral("ab"));
}

// The window's own key combinations are not held: they reach the window at once, while plain typing
// around them waits for the view.
TEST(KestrovaKeyHoldUiTest, TheWindowsOwnKeysPassWhileTypingIsHeld)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* leaving = new QLineEdit(&window);
    layout->addWidget(leaving);
    window.show();

    int windowKeysSeen = 0;
    struct Counter : QObject {
        int* seen;
        explicit Counter(int* seen) : seen(seen) { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) {
                ++*seen;
            }
            return false;
        }
    } counter(&windowKeysSeen);
    leaving->installEventFilter(&counter);

    KestrovaKeyHold hold(&window);
    hold.hold([]() -> QWidget* { return nullptr; });
    const QList<QKeyCombination> windowKeys = KestrovaKeyTable::windowKeyCombinations();
    ASSERT_FALSE(windowKeys.isEmpty());
    for (const QKeyCombination combination : windowKeys) {
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(leaving, &press);
        QApplication::sendEvent(leaving, &release);
    }
    EXPECT_EQ(hold.heldCount(), 0);
    EXPECT_EQ(windowKeysSeen, windowKeys.size());

    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(leaving, &typed);
    EXPECT_EQ(hold.heldCount(), 1);
    EXPECT_EQ(windowKeysSeen, windowKeys.size());
}
