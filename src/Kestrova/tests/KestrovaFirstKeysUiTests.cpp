// Keys typed the moment a window shows, before its pane's terminal has the keyboard or its shell
// runs: the platform hands them to the window as they come, and the pane's shell gets every one of
// them, in order.

#include "KestrovaWindowFixture.h"

#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

class KestrovaFirstKeysUiTest : public KestrovaWindowFixture { };

// Queues `line` and Return on the window, one press and release a character, as the display sends
// typing: each reaches whatever the window gives it to when its turn comes.
void postLine(QWindow* window, const QString& line)
{
    for (const QChar character : line) {
        const QString text(character);
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text));
    }
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

} // namespace

TEST_F(KestrovaFirstKeysUiTest, ALineTypedAsTheWindowShowsReachesThePanesShellWhole)
{
    ASSERT_TRUE(dir.isValid());
    home = std::make_unique<ScopedEnvironmentVariable>("HOME", QFile::encodeName(dir.path()));
    shell = std::make_unique<ScopedEnvironmentVariable>("SHELL", QByteArray("/bin/bash"));
    TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
    window = std::make_unique<KestrovaMainWindow>(
        std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(dir.path()),
                                              std::make_shared<TerminalPTYRegistrySessions>(registry)),
        terminalSessionHosting(registry));
    window->resize(1200, 760);
    window->show();
    QApplication::setActiveWindow(window.get());
    // Typed before anything more happens: the pane's view is not laid out, has not the keyboard and
    // its shell has not started.
    postLine(window->windowHandle(), QStringLiteral("echo typed-at-once > got; echo read > done"));

    const QString done = dir.filePath(QStringLiteral("done"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(done); }, std::chrono::seconds(60)))
        << "the line never ran; got: " << contentsOf(dir.filePath(QStringLiteral("got"))).toStdString();
    EXPECT_EQ(contentsOf(dir.filePath(QStringLiteral("got"))), "typed-at-once\n");
}
