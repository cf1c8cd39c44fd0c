// Keys typed right after a window key sends the keyboard to a pane (a new area, a new pane, a split,
// a move to a neighbouring pane), before that pane's terminal has taken the keyboard: they belong to
// that pane, and its shell gets every one of them, in order. Real shells in real terminals.

#include "KestrovaWindowFixture.h"

#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaTerminalPaneView.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;
using namespace std::chrono_literals;

namespace {

class KestrovaKeysAfterAMoveUiTest : public KestrovaWindowFixture {
protected:
    // The pane whose terminal has the keyboard, if any.
    static std::optional<TerminalPaneID> paneWithTheKeys()
    {
        for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
            if (auto* pane = qobject_cast<KestrovaTerminalPaneView*>(widget)) {
                return pane->pane().id;
            }
        }
        return std::nullopt;
    }

    // One key as the display delivers it: to whatever has the window's keyboard at that moment (the
    // window itself when nothing has), offered to the window's shortcuts first. Nothing else runs in
    // between: the next key comes before any queued work.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, key, modifiers);
    }
    void typeLine(const QString& line)
    {
        for (const QChar character : line) {
            QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
            QTest::keyClick(target, character.toLatin1());
        }
        press(Qt::Key_Return);
    }
    // Waits until the shell has written `name`; its contents.
    QByteArray written(const QString& name)
    {
        const QString path = dir.filePath(name);
        if (!waitUntil([&] { return QFile::exists(path) && QFileInfo(path).size() > 0; }, 60s)) {
            return "(never written)";
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    // Waits until the pane the focus model names has the keyboard, then marks its shell as `where`.
    void markFocusedPane(const QString& where)
    {
        ASSERT_TRUE(waitUntil([] { return paneWithTheKeys().has_value(); }, 60s)) << "no pane took the keyboard";
        const std::optional<KestrovaFocusTarget> focused = window->context().focusCoordinator().focusedTarget();
        ASSERT_TRUE(focused && focused->isTerminalPane());
        ASSERT_TRUE(waitUntil([&] { return paneWithTheKeys() == focused->paneID; }, 60s));
        const QString ready = QStringLiteral("ready-%1").arg(where);
        typeLine(QStringLiteral("export WHERE=%1; echo ready > %2").arg(where, ready));
        ASSERT_EQ(written(ready), "ready\n");
    }
};

} // namespace

namespace {

struct MoveCase {
    const char* name;
    bool splitFirst; // a second pane, beside the first, has the keys when the key is pressed
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* expected; // the WHERE of the shell that runs the line
};

const MoveCase kMoveCases[] = {
    {"NewArea", false, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "new"},
    {"NewPane", false, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, "new"},
    {"Split", false, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "new"},
    {"ThePaneOnTheLeft", true, Qt::Key_Left, Qt::AltModifier, "first"},
    {"ThePreviousPane", true, Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier, "first"},
};

void PrintTo(const MoveCase& test, std::ostream* out)
{
    *out << test.name;
}

class KestrovaKeysAfterAMoveRowUiTest : public KestrovaKeysAfterAMoveUiTest,
                                        public ::testing::WithParamInterface<MoveCase> {};

} // namespace

// Each road its own window and shells, so that one row's slow start leaves the others their time.
TEST_P(KestrovaKeysAfterAMoveRowUiTest, ALineTypedRightAfterTheKeysAreSentToAPaneRunsThereWhole)
{
    const MoveCase& test = GetParam();
    openWindow(dir.path(), {}, true);
    markFocusedPane(QStringLiteral("first"));
    if (test.splitFirst) {
        press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        const std::optional<TerminalPaneID> first = paneWithTheKeys();
        ASSERT_TRUE(waitUntil([&] { return paneWithTheKeys() && paneWithTheKeys() != first; }, 60s));
        markFocusedPane(QStringLiteral("second"));
    }

    press(test.key, test.modifiers);
    typeLine(QStringLiteral("echo ${WHERE:-new} > got"));
    EXPECT_EQ(written(QStringLiteral("got")), QByteArray(test.expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Roads, KestrovaKeysAfterAMoveRowUiTest, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

// Escape pressed right after the settings key, before the settings window is the active one, closes
// the settings: it was typed after asking for them, not for the pane.
TEST_F(KestrovaKeysAfterAMoveUiTest, EscapeRightAfterTheSettingsKeyClosesTheSettings)
{
    openWindow(dir.path(), {}, true);
    markFocusedPane(QStringLiteral("first"));

    press(Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
    QPointer<KestrovaSettingsView> settings = KestrovaSettingsView::settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(QApplication::activeWindow(), settings.data()) << "no moment between the two keys to try";
    press(Qt::Key_Escape);
    const bool closed = waitUntil([&] { return settings.isNull() || !settings->isVisible(); }, 20s);
    if (settings) {
        settings->close();
    }
    EXPECT_TRUE(closed);
}
