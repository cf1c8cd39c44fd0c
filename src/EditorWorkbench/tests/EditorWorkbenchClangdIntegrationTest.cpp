#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"

#include "EditorDomain/EditorLanguageRegistry.h"
#include "EditorUI/EditorCoordinator.h"
#include "LSPInfrastructure/LanguageServerManager.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A real server's client that also notes the name of every message the workbench sends through it.
class ObservedLanguageServerClient final : public LanguageServerClient {
public:
    ObservedLanguageServerClient(std::shared_ptr<LanguageServerClient> real, std::shared_ptr<QStringList> sent)
        : m_real(std::move(real))
        , m_sent(std::move(sent))
    {
    }

    QCoro::Task<void> initialize(std::optional<QUrl> root) override { return note(QStringLiteral("initialize"), m_real->initialize(root)); }
    QCoro::Task<void> shutdown() override { return note(QStringLiteral("shutdown"), m_real->shutdown()); }
    QCoro::Task<void> didOpen(OpenFileBuffer document) override { return note(QStringLiteral("didOpen"), m_real->didOpen(document)); }
    QCoro::Task<void> didChange(OpenFileBuffer document) override
    {
        return note(QStringLiteral("didChange"), m_real->didChange(document));
    }
    QCoro::Task<void> didClose(LSPDocumentIdentifier document) override
    {
        return note(QStringLiteral("didClose"), m_real->didClose(document));
    }
    QCoro::Task<QList<LSPCompletionItem>> completion(LSPDocumentIdentifier document, LSPPosition position) override
    {
        m_sent->append(QStringLiteral("completion"));
        return m_real->completion(document, position);
    }
    QCoro::Task<std::optional<LSPHover>> hover(LSPDocumentIdentifier document, LSPPosition position) override
    {
        return m_real->hover(document, position);
    }
    QCoro::Task<QList<LSPDefinitionLocation>> definition(LSPDocumentIdentifier document, LSPPosition position) override
    {
        m_sent->append(QStringLiteral("definition"));
        return m_real->definition(document, position);
    }
    QCoro::Task<QList<LSPDefinitionLocation>> references(LSPDocumentIdentifier document, LSPPosition position,
                                                         bool includeDeclaration) override
    {
        return m_real->references(document, position, includeDeclaration);
    }
    QCoro::Task<QList<LSPDiagnostic>> diagnostics(QUrl document) override { return m_real->diagnostics(document); }
    QCoro::Task<QList<LSPWorkspaceSymbol>> workspaceSymbols(QString query) override { return m_real->workspaceSymbols(query); }
    QCoro::Task<QList<LSPWorkspaceSymbol>> documentSymbols(LSPDocumentIdentifier document) override
    {
        return m_real->documentSymbols(document);
    }
    bool isAlive() const override { return m_real->isAlive(); }
    QString endReason() const override { return m_real->endReason(); }
    bool hasServed() const override { return m_real->hasServed(); }
    bool isResponding() const override { return m_real->isResponding(); }
    QString unresponsiveReason() const override { return m_real->unresponsiveReason(); }
    void close() override { m_real->close(); }
    void addObserver(LanguageServerClientObserver observer) override { m_real->addObserver(std::move(observer)); }

private:
    // Noted once the message went out.
    QCoro::Task<void> note(QString name, QCoro::Task<void> sending)
    {
        const std::shared_ptr<QStringList> sent = m_sent;
        co_await std::move(sending);
        sent->append(name);
    }

    std::shared_ptr<LanguageServerClient> m_real;
    std::shared_ptr<QStringList> m_sent;
};

// The clangd processes this test process started.
QList<pid_t> ownClangdProcesses()
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open) {
            continue;
        }
        const QByteArray name = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // clangd names its main thread "clangd.main".
        if (name.startsWith("clangd") && rest.size() > 1 && rest.at(1).toInt() == ::getpid()) {
            found.append(pid);
        }
    }
    return found;
}

class WorkbenchClangdIntegrationTest : public ::testing::Test {
protected:
    // The servers' readers see their pipes close after the test body: let them finish.
    void TearDown() override { kestrova::testing::settleChildProcesses(); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("clangd")).isEmpty()) {
            GTEST_SKIP() << "clangd is not installed";
        }
        ASSERT_TRUE(m_root.isValid());
        write(QStringLiteral("compile_flags.txt"), "-std=c++17\n");
        write(QStringLiteral("shapes \"one\".cpp"),
              "struct Widget {\n  int width;\n  int height;\n};\n\nint area(const Widget& w) { return w.width * w.height; }\n");
        write(QStringLiteral("second.cpp"), "int second() { return 2; }\n");
    }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::unique_ptr<EditorWorkbenchStore> makeStore()
    {
        const std::shared_ptr<QStringList> sent = m_sent;
        LanguageServerProcessClientFactory observed =
            [sent](LSPProcessConfiguration configuration) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            QCoro::Task<std::shared_ptr<LanguageServerClient>> starting = defaultProcessClientFactory(std::move(configuration));
            std::shared_ptr<LanguageServerClient> real = co_await std::move(starting);
            co_return std::make_shared<ObservedLanguageServerClient>(real, sent);
        };
        auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, observed);
        const QUrl root = QUrl::fromLocalFile(m_root.path());
        auto store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt,
            [](const QUrl& url) {
                QFile file(url.toLocalFile());
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            },
            [root](const QUrl&) { return std::optional<QUrl>(root); }, EditorThemeMode::dark, manager,
            [this](const QUrl& url, const QString& text) { m_saved.append({url, text}); });
        store->saveDebounceNanoseconds = 20'000'000;
        return store;
    }

    EditorCoordinator* openConnected(EditorWorkbenchStore& store, const QString& name)
    {
        store.openDocument(QUrl::fromLocalFile(m_root.filePath(name)), std::nullopt, true);
        EditorCoordinator* coordinator = store.coordinator(*store.activeTab());
        EXPECT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected(); },
                              std::chrono::milliseconds(30000)));
        return coordinator;
    }

    QTemporaryDir m_root;
    std::shared_ptr<QStringList> m_sent = std::make_shared<QStringList>();
    QList<std::pair<QUrl, QString>> m_saved;
};

} // namespace

TEST_F(WorkbenchClangdIntegrationTest, CompletesAndFindsDefinitionsInTheEditedTextAndClosesTheDocumentWithItsLastTab)
{
    auto store = makeStore();
    EditorCoordinator* coordinator = openConnected(*store, QStringLiteral("shapes \"one\".cpp"));
    ASSERT_EQ(*m_sent, (QStringList{QStringLiteral("initialize"), QStringLiteral("didOpen")}));

    // Only the edited text knows `perimeter`: answers about it show the server follows the edits.
    const QString edited = coordinator->text()
        + QStringLiteral("\nint perimeter(const Widget& w) { return 2 * (w.width + w.height); }\n"
                         "int total(const Widget& w) { return area(w) + perim");
    coordinator->setText(edited);
    runTask(coordinator->requestCompletion(edited.size(), CompletionTriggerKind::invoked, std::nullopt));
    ASSERT_GE(m_sent->size(), 4);
    EXPECT_EQ(m_sent->mid(2, 2), (QStringList{QStringLiteral("didChange"), QStringLiteral("completion")}));
    const QList<CompletionItem> items = coordinator->completionState().items();
    EXPECT_TRUE(std::any_of(items.cbegin(), items.cend(), [](const CompletionItem& item) {
        return item.label.contains(QStringLiteral("perimeter")) || item.insertText.contains(QStringLiteral("perimeter"));
    })) << items.size() << " items";

    const QString finished = edited + QStringLiteral("eter(w); }\n");
    coordinator->setText(finished);
    runTask(coordinator->requestDefinition(finished.lastIndexOf(QStringLiteral("perimeter")) + 2));
    ASSERT_FALSE(coordinator->definitionLocations().isEmpty());
    EXPECT_EQ(coordinator->definitionLocations().constFirst().range.start.line, 8);

    store->closeActiveTab();
    ASSERT_TRUE(waitUntil([&] { return m_sent->contains(QStringLiteral("didClose")); }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(m_sent->count(QStringLiteral("didOpen")), 1);
    ASSERT_FALSE(m_saved.isEmpty());
    EXPECT_EQ(m_saved.constLast().second, finished);
    store->closeWorkbench();
}

// A file that starts with a byte order mark: the mark is kept out of the text the server is given, so
// the server's positions and the editor's agree on the first line as on the others.
TEST_F(WorkbenchClangdIntegrationTest, PositionsInAFileWithAByteOrderMarkAgreeWithTheServers)
{
    write(QStringLiteral("marked.cpp"), "\xEF\xBB\xBFint alpha = 1; int gamma = alpha;\nint beta = alpha + gamma;\n");
    auto store = makeStore();
    store->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(std::make_shared<EditorWorkbenchFileAccess>()));
    EditorCoordinator* coordinator = openConnected(*store, QStringLiteral("marked.cpp"));
    ASSERT_TRUE(waitUntil([&] { return coordinator->text().startsWith(QStringLiteral("int alpha")); }));

    const QString text = coordinator->text();
    const struct {
        qsizetype use;
        EditorPosition definition;
    } cases[] = {
        {text.indexOf(QStringLiteral("alpha;")), EditorPosition(1, 5)},
        {text.lastIndexOf(QStringLiteral("gamma")), EditorPosition(1, 20)},
    };
    for (const auto& item : cases) {
        runTask(coordinator->requestDefinition(item.use + 1));
        ASSERT_FALSE(coordinator->definitionLocations().isEmpty()) << item.use;
        EXPECT_EQ(coordinator->definitionLocations().constFirst().range.start, item.definition) << item.use;
    }
    store->closeWorkbench();
}

// clangd answers a function with a call snippet once the client says it takes snippets; accepting
// it writes the call with its parameters and selects the first one, ready to be typed over.
TEST_F(WorkbenchClangdIntegrationTest, AcceptingAFunctionCallSelectsItsFirstParameter)
{
    auto store = makeStore();
    EditorCoordinator* coordinator = openConnected(*store, QStringLiteral("shapes \"one\".cpp"));
    const QString prefix = coordinator->text() + QStringLiteral("\nint used(const Widget& w) { return ");
    const QString typed = prefix + QStringLiteral("are");
    coordinator->setText(typed + QStringLiteral("; }\n"));
    // Until its first parse of the file is done clangd answers from the file's words alone, without
    // snippets: ask again until the answer is the parsed one (a loaded machine parses slowly).
    QList<CompletionItem> visible;
    auto area = visible.cend();
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < 60'000) {
        runTask(coordinator->requestCompletion(typed.size(), CompletionTriggerKind::invoked, std::nullopt));
        visible = coordinator->completionState().visibleItems();
        area = std::find_if(visible.cbegin(), visible.cend(), [](const CompletionItem& item) {
            return item.insertTextFormat == InsertTextFormat::snippet
                && (item.insertText.startsWith(QStringLiteral("area"))
                    || (item.textEdit && item.textEdit->replacement.startsWith(QStringLiteral("area"))));
        });
        if (area != visible.cend()) {
            break;
        }
        waitUntil([] { return false; }, std::chrono::milliseconds(250));
    }
    ASSERT_NE(area, visible.cend()) << visible.size() << " items";

    const std::optional<TextEditResult> accepted = coordinator->acceptCompletionItem(area - visible.cbegin());
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->text, prefix + QStringLiteral("area(const Widget &w); }\n"));
    EXPECT_EQ(accepted->text.mid(accepted->selection.location, accepted->selection.length),
              QStringLiteral("const Widget &w"));
    EXPECT_EQ(accepted->selection.location, prefix.size() + 5);
    EXPECT_EQ(coordinator->text(), accepted->text);
    store->closeWorkbench();
}

TEST_F(WorkbenchClangdIntegrationTest, AServerThatDiesMidSessionSaysSoAndIsReplaced)
{
    auto store = makeStore();
    EditorCoordinator* coordinator = openConnected(*store, QStringLiteral("second.cpp"));
    const QList<pid_t> servers = ownClangdProcesses();
    ASSERT_EQ(servers.size(), 1);
    ASSERT_EQ(::kill(servers.constFirst(), SIGKILL), 0);

    // The editor says the server stopped, at once and without an edit to notice it, and keeps
    // saying so while the next one starts.
    ASSERT_TRUE(waitUntil([&] { return !coordinator->completionSourceStatus().isConnected(); },
                          std::chrono::milliseconds(10000)));
    EXPECT_TRUE(coordinator->completionSourceStatus().state().startsWith(QStringLiteral("clangd stopped: killed by signal SIGKILL")))
        << coordinator->completionSourceStatus().state().toStdString();
    EXPECT_TRUE(coordinator->isEditable());

    // A new server takes over the document: it is initialised and the document opened again, and it
    // answers about text edited after the crash.
    ASSERT_TRUE(waitUntil([&] { return coordinator->completionSourceStatus().isConnected(); },
                          std::chrono::milliseconds(30000)));
    // Once it runs, the bottom bar still tells that it is a replacement, and why.
    EXPECT_EQ(coordinator->completionSourceStatus().title(), QStringLiteral("LSP: C++ (restarted)"));
    EXPECT_TRUE(coordinator->completionSourceStatus().detail().startsWith(QStringLiteral("clangd stopped: killed by signal SIGKILL")))
        << coordinator->completionSourceStatus().detail().toStdString();
    EXPECT_EQ(m_sent->count(QStringLiteral("initialize")), 2);
    EXPECT_EQ(m_sent->count(QStringLiteral("didOpen")), 2);
    const QList<pid_t> replacements = ownClangdProcesses();
    ASSERT_EQ(replacements.size(), 1);
    EXPECT_NE(replacements.constFirst(), servers.constFirst());

    const QString text = QStringLiteral("int second() { return 4; }\nint third() { return seco");
    coordinator->setText(text);
    runTask(coordinator->requestCompletion(text.size(), CompletionTriggerKind::invoked, std::nullopt));
    const QList<CompletionItem> items = coordinator->completionState().items();
    EXPECT_TRUE(std::any_of(items.cbegin(), items.cend(),
                            [](const CompletionItem& item) { return item.label.contains(QStringLiteral("second")); }));
    ASSERT_TRUE(waitUntil([&] { return !m_saved.isEmpty() && m_saved.constLast().second == text; }));
    store->closeWorkbench();
    // No server is left behind once the workbench has shut its servers down.
    EXPECT_TRUE(waitUntil([] { return ownClangdProcesses().isEmpty(); }, std::chrono::milliseconds(15000)));
}

// A definition in a library header outside the workspace (reached through -isystem) opens the header
// to be read: what a stray key does to its text never reaches the file, until the user chooses to edit
// it. A definition in a header of the workspace opens editable as before.
TEST_F(WorkbenchClangdIntegrationTest, ADefinitionOutsideTheWorkspaceOpensReadOnlyUntilTheUserChoosesToEditIt)
{
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    const QString headerPath = library.filePath(QStringLiteral("gadgets.h"));
    const QByteArray headerBytes = "#pragma once\nint libraryWidth(int scale);\n";
    {
        QFile header(headerPath);
        ASSERT_TRUE(header.open(QIODevice::WriteOnly));
        header.write(headerBytes);
    }
    write(QStringLiteral("compile_flags.txt"), "-std=c++17\n-isystem\n" + library.path().toUtf8() + "\n");
    write(QStringLiteral("local.h"), "#pragma once\nint localWidth(int scale);\n");
    write(QStringLiteral("user.cpp"),
          "#include <gadgets.h>\n#include \"local.h\"\nint use() { return libraryWidth(3) + localWidth(4); }\n");
    auto store = makeStore();
    const struct {
        QString symbol;
        QString header;
        bool readOnly;
    } cases[] = {
        {QStringLiteral("libraryWidth"), headerPath, true},
        {QStringLiteral("localWidth"), m_root.filePath(QStringLiteral("local.h")), false},
    };
    // F12 on a symbol of user.cpp until its header is open: a loaded machine can keep clangd from
    // answering the first request (it is still building the reopened file), which is not what this
    // test is about.
    const auto jumpToDefinition = [&](const QString& symbol, const QUrl& headerURL) {
        EditorCoordinator* user = openConnected(*store, QStringLiteral("user.cpp"));
        EXPECT_TRUE(waitUntil([&] { return user->definitionProvider() != nullptr; }, std::chrono::milliseconds(30000)));
        // (Opened again, its text is read on a pool thread a loaded machine can keep busy: the
        // symbol is looked for once the text is there.)
        EXPECT_TRUE(waitUntil([&] { return user->text().contains(symbol + QLatin1Char('(')); },
                              std::chrono::milliseconds(30000)));
        for (int attempt = 0; attempt < 3; ++attempt) {
            runTask(user->requestDefinition(user->text().indexOf(symbol + QLatin1Char('(')) + 2));
            if (waitUntil([&] { return store->isDocumentLoaded(headerURL); }, std::chrono::milliseconds(10000))) {
                return true;
            }
        }
        return false;
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.symbol.toStdString());
        const QUrl headerURL = QUrl::fromLocalFile(item.header);
        ASSERT_TRUE(jumpToDefinition(item.symbol, headerURL));
        ASSERT_EQ(store->activeTab()->bufferID, EditorWorkbenchStore::documentKey(headerURL));
        EditorCoordinator* header = store->coordinator(*store->activeTab());
        EXPECT_EQ(header->isEditable(), !item.readOnly);
        EXPECT_EQ(store->isDocumentReadOnly(headerURL), item.readOnly);
        const bool offersEditing = header->statusMessage()
            && header->statusMessage()->actions.contains(EditorWorkbenchStore::editAnywayAction());
        EXPECT_EQ(offersEditing, item.readOnly);

        const qsizetype savesBefore = m_saved.size();
        header->setText(header->text() + QStringLiteral(" ZZ"));
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
        store->closeActiveTab();
        const bool saved = std::any_of(m_saved.cbegin() + savesBefore, m_saved.cend(),
                                       [&](const auto& save) { return save.first.toLocalFile() == item.header; });
        EXPECT_EQ(saved, !item.readOnly);
        store->closeActiveTab();
    }

    // Edit Anyway makes that one document editable, and autosave writes it from then on.
    const QUrl headerURL = QUrl::fromLocalFile(headerPath);
    ASSERT_TRUE(jumpToDefinition(QStringLiteral("libraryWidth"), headerURL));
    EditorCoordinator* header = store->coordinator(*store->activeTab());
    ASSERT_FALSE(header->isEditable());
    ASSERT_TRUE(header->statusActionHandler());
    header->statusActionHandler()(EditorWorkbenchStore::editAnywayAction());
    EXPECT_TRUE(header->isEditable());
    EXPECT_FALSE(header->statusMessage());
    const QString edited = header->text() + QStringLiteral("int more(int);\n");
    header->setText(edited);
    ASSERT_TRUE(waitUntil([&] {
        return !m_saved.isEmpty() && m_saved.constLast().first.toLocalFile() == headerPath
            && m_saved.constLast().second == edited;
    }));
    store->closeWorkbench();
}
