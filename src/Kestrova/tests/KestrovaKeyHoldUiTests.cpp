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
// begun), or reached from one by the user's Tab or Shift+Tab, takes what is typed into it, whatever
// the hold waits for; the keys typed before it took the keyboard stay held, and reach the view
// awaited. A field that had the keyboard as the hold began (the palette's, after a choice that waits
// for its entries), or that the toolkit moved the keyboard to along the window's chain as the view
// holding it was hidden (the pane's views rebuilt as the editor area appears, the closing palette's
// field next), has its keys held like any other view.
TEST(KestrovaKeyHoldUiTest, AFieldGivenTheKeysDuringAHoldTakesWhatIsTypedIntoIt)
{
    enum class Arrival { given, hadTheKeysBefore, chainAsTheViewIsHidden, tabFromAFieldGiven };
    const struct {
        const char* name;
        KestrovaKeyHold::Asking asking;
        Arrival arrival;
    } cases[] = {
        {"a hold asking every few milliseconds", KestrovaKeyHold::Asking::polled, Arrival::given},
        {"a hold asking as the keyboard moves", KestrovaKeyHold::Asking::onFocus, Arrival::given},
        {"a hold for another window", KestrovaKeyHold::Asking::inOtherWindow, Arrival::given},
        {"the field had the keys as the hold began", KestrovaKeyHold::Asking::polled, Arrival::hadTheKeysBefore},
        {"the chain, as the view with the keys is hidden", KestrovaKeyHold::Asking::polled,
         Arrival::chainAsTheViewIsHidden},
        {"the chain, in a hold asking as the keyboard moves", KestrovaKeyHold::Asking::onFocus,
         Arrival::chainAsTheViewIsHidden},
        {"the user's Shift+Tab from a field given the keys", KestrovaKeyHold::Asking::polled,
         Arrival::tabFromAFieldGiven},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // In the chain's order: the field follows the view the keys leave, and comes before `next`.
        auto* leaving = new QLineEdit(&window);
        auto* field = new QLineEdit(&window);
        auto* next = new QLineEdit(&window);
        auto* awaited = new QLineEdit(&window);
        for (QWidget* widget : {leaving, field, next, awaited}) {
            layout->addWidget(widget);
        }
        window.show();
        QApplication::setActiveWindow(&window);
        (test.arrival == Arrival::hadTheKeysBefore ? field : leaving)->setFocus();
        QCoreApplication::sendPostedEvents();

        bool ready = false;
        KestrovaKeyHold hold(&window);
        hold.hold([&]() -> QWidget* { return ready ? awaited : nullptr; }, KestrovaKeyHold::kDefaultLimitMilliseconds,
                  test.asking);
        const auto type = [](QWidget* to, const QString& text) {
            for (const QChar character : text) {
                // (A tab stands for Shift+Tab, back along the chain.)
                const bool back = character == QLatin1Char('\t');
                const int key = back ? int(Qt::Key_Backtab) : Qt::Key_A + (character.unicode() - 'a');
                const Qt::KeyboardModifiers modifiers = back ? Qt::ShiftModifier : Qt::NoModifier;
                QKeyEvent press(QEvent::KeyPress, key, modifiers, back ? QString() : QString(character));
                QKeyEvent release(QEvent::KeyRelease, key, modifiers, back ? QString() : QString(character));
                QApplication::sendEvent(to, &press);
                QApplication::sendEvent(to, &release);
            }
        };
        if (test.arrival != Arrival::hadTheKeysBefore) {
            type(leaving, QStringLiteral("ab"));
        }
        switch (test.arrival) {
        case Arrival::given:
            field->setFocus();
            break;
        case Arrival::hadTheKeysBefore:
            break;
        case Arrival::chainAsTheViewIsHidden:
            leaving->hide();
            break;
        case Arrival::tabFromAFieldGiven:
            next->setFocus();
            QCoreApplication::sendPostedEvents();
            type(next, QStringLiteral("\t"));
            break;
        }
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(QApplication::focusWidget(), field);
        type(field, QStringLiteral("xy"));
        EXPECT_TRUE(hold.isHolding());
        const bool fieldTakesThem = test.arrival == Arrival::given || test.arrival == Arrival::tabFromAFieldGiven;
        EXPECT_EQ(field->text(), fieldTakesThem ? QStringLiteral("xy") : QString());

        ready = true;
        hold.recheck();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(hold.isHolding());
        const QString awaitedText = fieldTakesThem                                ? QStringLiteral("ab")
                                    : test.arrival == Arrival::hadTheKeysBefore ? QStringLiteral("xy")
                                                                                : QStringLiteral("abxy");
        EXPECT_EQ(awaited->text(), awaitedText);
        EXPECT_TRUE(leaving->text().isEmpty());
        EXPECT_TRUE(next->text().isEmpty());
    }
}
