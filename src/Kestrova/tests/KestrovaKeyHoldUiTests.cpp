#include "Kestrova/KestrovaKeyHold.h"
#include "Kestrova/KestrovaKeyTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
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

// Keys held until some view of the window is given the keyboard: a view put there by the program or
// the user takes them (before the window became active, or after), while the widget the toolkit
// gives the keyboard by itself as the window becomes active with none placed (the first in the Tab
// order, a button here) takes none, however often the window becomes active again.
TEST(KestrovaKeyHoldUiTest, HeldKeysGoToAViewGivenTheKeyboardAndNeverToTheToolkitsOwnPick)
{
    enum class Placed { beforeActivation, afterActivation, never };
    const struct {
        const char* name;
        Placed placed;
        bool activatedTwice;
    } cases[] = {
        {"a view given the keyboard before the window is active", Placed::beforeActivation, false},
        {"a view given the keyboard once the window is active", Placed::afterActivation, false},
        {"the toolkit's pick, the window active again", Placed::never, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("first in the Tab order"), &window);
        auto* view = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(view);
        KestrovaKeyHold hold(&window);
        hold.hold([&]() -> QWidget* { return hold.focusPlacedInWindow(); }, KestrovaKeyHold::kDefaultLimitMilliseconds,
                  KestrovaKeyHold::Asking::onFocus);
        window.show();
        if (test.placed == Placed::beforeActivation) {
            view->setFocus();
        }
        QApplication::setActiveWindow(&window);
        if (test.activatedTwice) {
            QApplication::setActiveWindow(nullptr);
            QApplication::setActiveWindow(&window);
        }
        QCoreApplication::sendPostedEvents();
        if (test.placed == Placed::never) {
            ASSERT_EQ(QApplication::focusWidget(), button) << "the toolkit picked another widget";
        }

        for (const QChar character : QStringLiteral("ab")) {
            const int key = Qt::Key_A + (character.unicode() - 'a');
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        if (test.placed == Placed::afterActivation) {
            EXPECT_EQ(hold.heldCount(), 2);
            view->setFocus();
        }
        QCoreApplication::sendPostedEvents();
        if (test.placed == Placed::never) {
            EXPECT_TRUE(hold.isHolding());
            EXPECT_EQ(hold.heldCount(), 2);
        } else {
            EXPECT_FALSE(hold.isHolding());
            EXPECT_EQ(view->text(), QStringLiteral("ab"));
        }
    }
}

// A line field given the keyboard during a hold (the palette opened meanwhile, an area's rename
// begun) takes what is typed into it, whatever the hold waits for; the keys typed before it took the
// keyboard stay held, and reach the view awaited. A field that had the keyboard as the hold began
// (the palette's, after a choice that waits for its entries) has its keys held like any other view.
TEST(KestrovaKeyHoldUiTest, AFieldGivenTheKeysDuringAHoldTakesWhatIsTypedIntoIt)
{
    const struct {
        const char* name;
        KestrovaKeyHold::Asking asking;
        bool fieldHadTheKeysBefore;
    } cases[] = {
        {"a hold asking every few milliseconds", KestrovaKeyHold::Asking::polled, false},
        {"a hold asking as the keyboard moves", KestrovaKeyHold::Asking::onFocus, false},
        {"a hold for another window", KestrovaKeyHold::Asking::inOtherWindow, false},
        {"the field had the keys as the hold began", KestrovaKeyHold::Asking::polled, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* leaving = new QLineEdit(&window);
        auto* field = new QLineEdit(&window);
        auto* awaited = new QLineEdit(&window);
        layout->addWidget(leaving);
        layout->addWidget(field);
        layout->addWidget(awaited);
        window.show();
        QApplication::setActiveWindow(&window);
        (test.fieldHadTheKeysBefore ? field : leaving)->setFocus();
        QCoreApplication::sendPostedEvents();

        bool ready = false;
        KestrovaKeyHold hold(&window);
        hold.hold([&]() -> QWidget* { return ready ? awaited : nullptr; }, KestrovaKeyHold::kDefaultLimitMilliseconds,
                  test.asking);
        const auto type = [](QWidget* to, const QString& text) {
            for (const QChar character : text) {
                const int key = Qt::Key_A + (character.unicode() - 'a');
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
                QApplication::sendEvent(to, &press);
                QApplication::sendEvent(to, &release);
            }
        };
        if (!test.fieldHadTheKeysBefore) {
            type(leaving, QStringLiteral("ab"));
            field->setFocus();
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(QApplication::focusWidget(), field);
        }
        type(field, QStringLiteral("xy"));
        EXPECT_TRUE(hold.isHolding());
        EXPECT_EQ(field->text(), test.fieldHadTheKeysBefore ? QString() : QStringLiteral("xy"));

        ready = true;
        hold.recheck();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(hold.isHolding());
        EXPECT_EQ(awaited->text(), test.fieldHadTheKeysBefore ? QStringLiteral("xy") : QStringLiteral("ab"));
        EXPECT_TRUE(leaving->text().isEmpty());
    }
}
