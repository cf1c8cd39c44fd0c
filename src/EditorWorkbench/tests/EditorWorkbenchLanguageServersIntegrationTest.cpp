// Every server of the default registry that runs on Linux, for real, through the workbench: the npm
// servers installed into the build tree by scripts/language-servers, and clangd.
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "TestSupport/FakeLanguageServer.h"
#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

struct ServerCase {
    const char* name;
    bool needsNpm;
    // Files of the workspace; the first is opened.
    QList<std::pair<QString, QByteArray>> files;
    // A diagnostic message the opened file gets (a part of it), or empty when the server reports none.
    QString diagnostic;
    // Completion at the end of this text (appended to the opened file's text) offers this label.
    QString completionSuffix;
    QString completionLabel;
    // Definition and references of the first occurrence of `symbol` in the opened file: the definition
    // lies in `definitionFile`, and references include the opened file, and the definition's too when
    // `referencesAcrossFiles` (clangd without a compile database only knows the files it has open).
    QString symbol;
    QString definitionFile;
    bool referencesAcrossFiles = true;
    // A diagnostic message (a part of it) the opened file must not get.
    QString absentDiagnostic;
};

QList<ServerCase> serverCases()
{
    return {
        {"clangd", false,
         {{QStringLiteral("main.cpp"), "#include \"lib.h\"\nint main() { return helper(1); }\nint broken() { return missing; }\n"},
          {QStringLiteral("lib.h"), "inline int helper(int n) { return n; }\n"},
          {QStringLiteral("compile_flags.txt"), "-std=c++17\n"}},
         QStringLiteral("missing"), QStringLiteral("\nint other() { return help"), QStringLiteral("helper"),
         QStringLiteral("helper"), QStringLiteral("lib.h"), false},
        {"typescript", true,
         {{QStringLiteral("main.ts"), "import { helper } from \"./lib\";\nconst total: number = helper(1);\nconst wrong: string = 5;\n"},
          {QStringLiteral("lib.ts"), "export function helper(n: number): number {\n  return n;\n}\n"}},
         QStringLiteral("not assignable"), QStringLiteral("\nhelp"), QStringLiteral("helper"), QStringLiteral("helper"),
         QStringLiteral("lib.ts")},
        {"python", true,
         {{QStringLiteral("main.py"), "from lib import helper\n\ntotal = helper(1) + missing_name\n"},
          {QStringLiteral("lib.py"), "def helper(n):\n    return n\n"}},
         QStringLiteral("missing_name"), QStringLiteral("\nhelp"), QStringLiteral("helper"), QStringLiteral("helper"),
         QStringLiteral("lib.py")},
        {"json", true, {{QStringLiteral("data.json"), "{\n  \"name\": 1,,\n}\n"}}, QStringLiteral("expected"), {}, {}, {}, {}},
        // A file of JSON with comments: its comments are no errors, its other faults are.
        {"jsonc", true, {{QStringLiteral("settings.jsonc"), "{\n  // the editor's settings\n  \"name\": 1,,\n}\n"}},
         QStringLiteral("expected"), {}, {}, {}, {}, true, QStringLiteral("omment")},
        {"css", true,
         {{QStringLiteral("style.css"), "a { colr: red; }\n"}},
         QStringLiteral("Unknown property"), QStringLiteral("\np { backgr"), QStringLiteral("background"), {}, {}},
        {"html", true, {{QStringLiteral("page.html"), "<html>\n<body>\n</body>\n</html>\n"}}, {},
         QStringLiteral("<di"), QStringLiteral("div"), {}, {}},
    };
}

class WorkbenchLanguageServersIntegrationTest : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        const ServerCase& server = GetParam();
        if (server.needsNpm) {
            QString whyNot;
            const std::optional<QString> bin = npmLanguageServerBinaries(&whyNot);
            if (!bin) {
                GTEST_SKIP() << whyNot.toStdString();
            }
            // The servers are found on the search path, as an installed server would be.
            m_path.emplace("PATH", (*bin + QLatin1Char(':') + qEnvironmentVariable("PATH")).toUtf8());
        } else if (QStandardPaths::findExecutable(QString::fromLatin1(server.name)).isEmpty()) {
            GTEST_SKIP() << server.name << " is not installed";
        }
        ASSERT_TRUE(m_root.isValid());
        for (const auto& [name, bytes] : server.files) {
            QFile file(m_root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        auto manager =
            LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, defaultProcessClientFactory);
        const QUrl root = QUrl::fromLocalFile(m_root.path());
        m_store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& url) {
                QFile file(url.toLocalFile());
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            },
            [root](const QUrl&) { return std::optional<QUrl>(root); }, EditorThemeMode::dark, manager);
    }
    void TearDown() override
    {
        if (m_store) {
            m_store->closeWorkbench();
            processEvents(std::chrono::milliseconds(50));
        }
        kestrova::testing::settleChildProcesses();
    }

    QTemporaryDir m_root;
    std::optional<ScopedEnvironmentVariable> m_path;
    std::unique_ptr<EditorWorkbenchStore> m_store;
};

QString messagesOf(const QList<EditorDecoration>& decorations)
{
    QStringList messages;
    for (const EditorDecoration& decoration : decorations) {
        messages.append(decoration.message.value_or(QString()));
    }
    return messages.join(QStringLiteral(" | "));
}

} // namespace

TEST_P(WorkbenchLanguageServersIntegrationTest, CompletesNavigatesAndShowsDiagnostics)
{
    const ServerCase& server = GetParam();
    const QString opened = server.files.constFirst().first;
    m_store->openDocument(QUrl::fromLocalFile(m_root.filePath(opened)), std::nullopt, true);
    EditorCoordinator* coordinator = m_store->coordinator(*m_store->activeTab());
    ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected()
                                    || coordinator->completionSourceStatus().hasFailed(); },
                          std::chrono::milliseconds(90000)));
    ASSERT_TRUE(coordinator->completionSourceStatus().isConnected()) << coordinator->completionSourceStatus().title().toStdString();

    if (!server.diagnostic.isEmpty()) {
        // What the server publishes reaches the editor's decorations, on the line it is about.
        ASSERT_TRUE(waitUntil([&] { return messagesOf(coordinator->diagnosticDecorations()).contains(server.diagnostic); },
                              std::chrono::milliseconds(60000)))
            << messagesOf(coordinator->diagnosticDecorations()).toStdString();
        const auto found = std::find_if(coordinator->diagnosticDecorations().cbegin(), coordinator->diagnosticDecorations().cend(),
                                        [&](const EditorDecoration& d) { return d.message->contains(server.diagnostic); });
        const QStringList lines = coordinator->text().split(QLatin1Char('\n'));
        ASSERT_LE(found->range.start.line, lines.size());
        EXPECT_FALSE(lines[found->range.start.line - 1].trimmed().isEmpty());
        if (!server.absentDiagnostic.isEmpty()) {
            // (The diagnostics the file has come in one notice, with the one waited for.)
            EXPECT_FALSE(messagesOf(coordinator->diagnosticDecorations()).contains(server.absentDiagnostic))
                << messagesOf(coordinator->diagnosticDecorations()).toStdString();
        }
    }

    if (!server.symbol.isEmpty()) {
        const qint64 offset = coordinator->text().indexOf(server.symbol) + 1;
        runTask(coordinator->requestDefinition(offset));
        ASSERT_FALSE(coordinator->definitionLocations().isEmpty()) << coordinator->navigationMessage().toStdString();
        EXPECT_TRUE(coordinator->definitionLocations().constFirst().uri.value_or(QString()).endsWith(server.definitionFile))
            << coordinator->definitionLocations().constFirst().uri.value_or(QString()).toStdString();

        runTask(coordinator->requestReferences(offset, true));
        ASSERT_TRUE(waitUntil([&] { return !coordinator->referencesState().isLoading; }, std::chrono::milliseconds(30000)));
        QStringList files;
        for (const EditorReferenceLocation& location : coordinator->referencesState().locations) {
            files.append(location.uri.value_or(QString()).section(QLatin1Char('/'), -1));
        }
        EXPECT_TRUE(files.contains(opened)) << files.join(QLatin1Char(',')).toStdString();
        if (server.referencesAcrossFiles) {
            EXPECT_TRUE(files.contains(server.definitionFile)) << files.join(QLatin1Char(',')).toStdString();
        }
    }

    if (!server.completionSuffix.isEmpty()) {
        const QString text = coordinator->text() + server.completionSuffix;
        coordinator->setText(text);
        QList<CompletionItem> items;
        // A server may still be indexing: ask again until it offers the item.
        waitUntil(
            [&] {
                runTask(coordinator->requestCompletion(text.size(), CompletionTriggerKind::invoked, std::nullopt));
                items = coordinator->completionState().items();
                return std::any_of(items.cbegin(), items.cend(),
                                   [&](const CompletionItem& item) { return item.label.contains(server.completionLabel); });
            },
            std::chrono::milliseconds(30000));
        EXPECT_TRUE(std::any_of(items.cbegin(), items.cend(),
                                [&](const CompletionItem& item) { return item.label.contains(server.completionLabel); }))
            << items.size() << " items";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkbenchLanguageServersIntegrationTest, ::testing::ValuesIn(serverCases()),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });
