/*
 * Runs the language server manager, its JSON-RPC client and the editor providers against real
 * processes. The manager turns a language and a workspace root into a client, which must be
 * initialized before documents are opened and requests sent; shutdownAll ends the session. Tests
 * that need clangd skip themselves when it is not installed. The failure test needs no server,
 * since it uses a command that does not exist.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LSPClientError.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

using namespace kestrova;
using kestrova::testing::runTask;
using L = EditorLanguageIdentifier;

namespace {

// QStandardPaths looks through the PATH of the test process and returns an empty string when it
// finds no such executable.
bool clangdMissing()
{
    return QStandardPaths::findExecutable(QStringLiteral("clangd")).isEmpty();
}

// The file is closed when the QFile goes out of scope, so the text is on disk before a caller uses
// the path. A failed open is recorded as a test failure but does not stop the function.
QString writeFile(const QTemporaryDir& root, const QString& name, const QString& text)
{
    const QString path = root.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

// The 1-based editor position of the `occurrence`-th match of `needle`, plus `offset` columns.
EditorPosition positionOf(const TextBuffer& buffer, const QString& needle, int occurrence = 1, qsizetype offset = 0)
{
    // Starting at -1 makes the first search begin at index 0. Each later search begins one
    // character after the previous match, so that match is not found again.
    qsizetype index = -1;
    for (int i = 0; i < occurrence; ++i) {
        index = buffer.storage().indexOf(needle, index + 1);
    }
    EXPECT_GE(index, 0) << needle.toStdString();
    return buffer.position(index + offset);
}

} // namespace

// Follows one client through its whole life: resolved, created, shared between two languages,
// initialized and shut down.
TEST(LanguageServerManagerIntegrationTest, GivesAWorkingClangdClientForACWorkspace)
{
    if (clangdMissing()) {
        GTEST_SKIP() << "clangd is not installed";
    }
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                       defaultProcessClientFactory);

    const std::optional<LSPProcessConfiguration> configuration = runTask(manager->processConfiguration(L::c, rootURL));
    ASSERT_TRUE(configuration.has_value());
    // Only the file name is compared, because the folder clangd is installed in differs between
    // machines.
    EXPECT_EQ(configuration->executableURL.fileName(), QStringLiteral("clangd"));
    EXPECT_EQ(configuration->workingDirectory, rootURL);

    const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::c, rootURL));
    // The manager hands out the general client interface; the timeout and the state of the
    // connection are read through the concrete class.
    const auto jsonrpc = std::dynamic_pointer_cast<JSONRPCLanguageServerClient>(client);
    ASSERT_TRUE(jsonrpc);
    // The value is in nanoseconds: 10,000,000,000 is ten seconds.
    EXPECT_EQ(jsonrpc->requestTimeoutNanoseconds(), 10'000'000'000ULL);
    // C and C++ are served by the same descriptor, so for the same root the manager must return
    // the existing client and not start a second process.
    EXPECT_EQ(runTask(manager->client(L::cpp, rootURL)), client);

    runTask(client->initialize(rootURL));
    EXPECT_TRUE(jsonrpc->isInitialized());
    runTask(manager->shutdownAll());
    EXPECT_FALSE(jsonrpc->isInitialized());
    EXPECT_TRUE(manager->activeClients().isEmpty());
    // Receiving may end a little after the shutdown has returned, so the test waits for it and
    // does not check it at once.
    EXPECT_TRUE(kestrova::testing::waitUntil([&] { return !jsonrpc->isReceiving(); }));
}

// Separates two kinds of failure. A missing command still gives a client, because env itself
// starts, and the error appears at initialize. A process that cannot be started at all makes the
// creation of the client fail, and the manager then holds back further attempts for a while.
TEST(LanguageServerManagerIntegrationTest, MissingServerFailsWhenItIsFirstSpokenTo)
{
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const LanguageServerDescriptor missing{QStringLiteral("missing"), QStringLiteral("kestrova-no-such-language-server"), {},
                                           {L::c}, LanguageServerCWDPolicy::workspaceRoot, std::nullopt, std::nullopt,
                                           std::nullopt};
    const auto manager = LanguageServerManager::create(LanguageServerRegistry({missing}), std::nullopt,
                                                       defaultProcessClientFactory);

    // Nothing is found, so the command is handed to "/usr/bin/env", which starts and then fails to find it.
    const std::optional<LSPProcessConfiguration> configuration = runTask(manager->processConfiguration(L::c, rootURL));
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->executableURL, QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
    EXPECT_EQ(configuration->arguments, QStringList{QStringLiteral("kestrova-no-such-language-server")});

    const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::c, rootURL));
    bool failed = false;
    // Either exception is correct, depending on whether env exits before or after the request is
    // written. The flag makes sure that one of them was thrown.
    try {
        runTask(client->initialize(rootURL));
    } catch (const LSPClientError& error) {
        failed = true;
        EXPECT_EQ(error.kind(), LSPClientError::Kind::serverClosed);
    } catch (const std::system_error&) {
        failed = true; // the request was written after the launcher had already gone
    }
    EXPECT_TRUE(failed);

    // A factory that cannot start its process fails the creation; no client is remembered.
    auto starts = std::make_shared<int>(0);
    const auto unstartable = LanguageServerManager::create(
        LanguageServerRegistry({missing}), std::nullopt,
        [starts](LSPProcessConfiguration configuration) -> QCoro::Task<std::shared_ptr<LanguageServerClient>> {
            // Counted before the start is attempted, so failed starts are included.
            ++*starts;
            // Replacing env with a path that does not exist moves the failure from the first
            // request to the start of the process.
            configuration.executableURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/language-server"));
            co_return co_await defaultProcessClientFactory(configuration);
        });
    qint64 now = 0;
    // The manager reads this variable as its time, so the test can step past the back-off without
    // waiting.
    unstartable->setClock([&now] { return now; });
    EXPECT_THROW(runTask(unstartable->client(L::c, rootURL)), std::system_error);
    // The next request within the back-off starts nothing; after it, the start is tried again.
    EXPECT_THROW(runTask(unstartable->client(L::c, rootURL)), LanguageServerRestartDeferred);
    EXPECT_EQ(*starts, 1);
    // Time moves from 0 to exactly the first back-off value, which must already be enough for a
    // new attempt. The counter then goes from 1 to 2.
    now += LanguageServerManager::kBackOffMilliseconds[0];
    EXPECT_THROW(runTask(unstartable->client(L::c, rootURL)), std::system_error);
    EXPECT_EQ(*starts, 2);
    EXPECT_TRUE(unstartable->pendingClientCreations().isEmpty());
    EXPECT_TRUE(unstartable->activeClients().isEmpty());
}

// Asks clangd for completions, a definition and references in one small document, and checks that
// positions survive the conversion between the editor's 1-based columns and the protocol's.
TEST(LSPEditorProvidersIntegrationTest, CompletionAndDefinitionFromClangd)
{
    if (clangdMissing()) {
        GTEST_SKIP() << "clangd is not installed";
    }
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    // The comment on the third line holds é, which is one UTF-16 unit but two UTF-8 bytes, and an
    // emoji, which is two units and four bytes. Counting bytes or code points would therefore
    // shift every column after it.
    const QString text = QStringLiteral("int counter_total = 0;\n"
                                        "int bump(int amount) {\n"
                                        "    int local_value = amount + counter_total; /* é😀 */ int after = counter_total;\n"
                                        "    return local_v;\n"
                                        "}\n");
    const QString path = writeFile(root, QStringLiteral("main file.c"), text);
    const QUrl fileURL = QUrl::fromLocalFile(path);
    const TextBuffer buffer(text);

    const auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                       defaultProcessClientFactory);
    const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::c, rootURL));
    runTask(client->initialize(rootURL));
    const LSPDocumentSyncService sync{client};
    // The server must know the document before the providers ask about it.
    runTask(sync.open(OpenFileBuffer(fileURL, L::c, text, 1, EditorSelection())));

    const LSPDocumentIdentifier document{fileURL, lspLanguageID(L::c)};
    lsp::LSPCompletionProvider completion(client, document);
    CompletionRequest request;
    request.position = positionOf(buffer, QStringLiteral("local_v;"), 1, 7);
    const QList<CompletionItem> items = runTask(completion.completions(request, buffer));
    const auto found = std::find_if(items.begin(), items.end(), [](const CompletionItem& item) {
        // Trimmed because a server may pad its labels with spaces.
        return item.label.trimmed() == QStringLiteral("local_value");
    });
    ASSERT_NE(found, items.end()) << items.size();
    // The edit is optional in a completion item, so its range is checked only when there is one.
    // Here it runs from column 12 to column 19.
    if (found->textEdit) {
        // The edit replaces the typed prefix "local_v" on line 4.
        EXPECT_EQ(found->textEdit->range, EditorRange(positionOf(buffer, QStringLiteral("local_v;")), request.position));
    }

    // The second use of counter_total stands after non-ASCII text: UTF-16 columns must line up.
    LSPDefinitionProvider definitions(client, document);
    const EditorDocumentDescriptor descriptor = EditorDocumentDescriptor::forFile(path);
    // The third match is the one after the emoji, the first being the definition itself. The
    // offset of 2 places the request inside the name, not at its edge.
    const QList<EditorDefinitionLocation> locations = runTask(
        definitions.definitions({descriptor, positionOf(buffer, QStringLiteral("counter_total"), 3, 2)}, buffer));
    ASSERT_EQ(locations.size(), 1);
    // "int " takes columns 1 to 4, so the name starts at 5; with its 13 characters the exclusive
    // end is 18.
    EXPECT_EQ(locations[0].range, EditorRange(EditorPosition(1, 5), EditorPosition(1, 18)));
    // The space in the file name is percent-encoded in the URI but stays a plain space in the
    // display name.
    EXPECT_EQ(locations[0].uri, fileURL.toString(QUrl::FullyEncoded));
    EXPECT_EQ(locations[0].document.displayName, QStringLiteral("main file.c"));
    EXPECT_EQ(locations[0].document.language, L::c);

    LSPReferenceProvider references(client, document);
    const QList<EditorReferenceLocation> uses =
        runTask(references.references({descriptor, EditorPosition(1, 6), true}, buffer));
    EXPECT_EQ(uses.size(), 3);

    // The document is closed while the server is still running, before the manager shuts it down.
    runTask(sync.close(document));
    runTask(manager->shutdownAll());
}
