#pragma once

// A shown main window over a folder of a temporary directory. HOME is that directory and the
// desktop trash (XDG_DATA_HOME) lies inside it, so nothing a test deletes reaches the user's own.

#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaRootContext.h"
#include "Kestrova/KestrovaShellView.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/KestrovaWorkspacePanelHost.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "Terminal/TerminalPTYRegistry.h"

#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::testing {

inline QCoro::Task<AppCommandHandlingResult> unhandledCommand()
{
    co_return AppCommandHandlingResult::unhandled;
}

// Writes a file, making the folders above it.
inline void writeTestFile(const QString& path, const QByteArray& content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class KestrovaWindowFixture : public ::testing::Test {
protected:
    // Opens the window with one area at `folder`; the trash lives under `dataFolder`, by default
    // "data" in the temporary directory. With `shells`, its panes run bash in real terminals.
    void openWindow(const QString& folder, const QString& dataFolder = {}, bool shells = false)
    {
        ASSERT_TRUE(dir.isValid());
        home = std::make_unique<ScopedEnvironmentVariable>("HOME", QFile::encodeName(dir.path()));
        data = std::make_unique<ScopedEnvironmentVariable>(
            "XDG_DATA_HOME", QFile::encodeName(dataFolder.isEmpty() ? dir.filePath(QStringLiteral("data")) : dataFolder));
        if (shells) {
            shell = std::make_unique<ScopedEnvironmentVariable>("SHELL", QByteArray("/bin/bash"));
            TerminalPTYRegistry& registry = TerminalPTYRegistry::shared();
            window = std::make_unique<KestrovaMainWindow>(
                std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(folder),
                                                      std::make_shared<TerminalPTYRegistrySessions>(registry)),
                terminalSessionHosting(registry));
        } else {
            window = std::make_unique<KestrovaMainWindow>(std::make_unique<KestrovaRootContext>(QUrl::fromLocalFile(folder)));
        }
        window->resize(1200, 760);
        window->show();
        QApplication::setActiveWindow(window.get());
        processEvents();
    }
    void TearDown() override { window.reset(); }

    KestrovaStore& store() const { return window->context().store(); }
    KestrovaWorkspacePanelModel& model() const { return window->context().workspacePanelModel(); }
    KestrovaCommandBus& bus() const { return *window->context().commandBus(); }
    AppCommandDispatchResult dispatch(const KestrovaCommand& command) { return runTask(bus().dispatch(command)); }
    KestrovaWorkspacePanelHost* host() const { return window->shellView()->workspacePanelHost(); }
    // The right panel shown, once it has slid all the way in: the window as the user sees it at rest.
    KestrovaWorkspacePanelHost* showRightPanel()
    {
        dispatch(KestrovaCommand::shell(ShellLayoutCommand::toggleRightPanel()));
        EXPECT_TRUE(waitUntil([this] {
            return host() != nullptr && host()->isVisible()
                && window->rect().contains(QRect(host()->mapTo(window.get(), QPoint(0, 0)), host()->size()));
        })) << "the panel never lay wholly inside the window";
        return host();
    }
    // From now on `seen` records every command before the handlers that carry it out.
    void spy()
    {
        std::vector<KestrovaCommandBus::Entry> handlers = bus().handlers();
        handlers.insert(handlers.begin(), KestrovaCommandBus::Entry{QUuid::createUuid(), [this](KestrovaCommand c) {
                                                                        seen.append(c);
                                                                        return unhandledCommand();
                                                                    }});
        bus().setHandlers(std::move(handlers));
    }

    QTemporaryDir dir;
    std::unique_ptr<ScopedEnvironmentVariable> home;
    std::unique_ptr<ScopedEnvironmentVariable> data;
    std::unique_ptr<ScopedEnvironmentVariable> shell;
    std::unique_ptr<KestrovaMainWindow> window;
    QList<KestrovaCommand> seen;
};

} // namespace kestrova::testing
