#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace kestrova;
using kestrova::testing::runTask;
using L = EditorLanguageIdentifier;

namespace {

// A symbol as the server sees it, without the document it is in.
struct SeenSymbol {
    QString name;
    LSPSymbolKind kind;
    LSPRange range;
    bool operator==(const SeenSymbol&) const = default;
};

QList<SeenSymbol> seen(const QList<LSPWorkspaceSymbol>& symbols)
{
    QList<SeenSymbol> result;
    for (const LSPWorkspaceSymbol& symbol : symbols) {
        result.append({symbol.name, symbol.kind, symbol.location.range});
    }
    std::sort(result.begin(), result.end(), [](const SeenSymbol& left, const SeenSymbol& right) {
        return left.name < right.name;
    });
    return result;
}

QStringList names(const QList<SeenSymbol>& symbols)
{
    QStringList result;
    for (const SeenSymbol& symbol : symbols) {
        result.append(QStringLiteral("%1@%2:%3").arg(symbol.name).arg(symbol.range.start.line).arg(symbol.range.start.character));
    }
    return result;
}

} // namespace

// clangd takes edits. A document changed by a long run of random edits (declarations put in and taken
// out, names changed, lines joined and split, astral characters before names on the same line), each
// sent as the edited span, ends up as the server's own reading of the final text: the symbols and
// their ranges equal those of a second document opened with that text whole.
TEST(LanguageServerIncrementalSyncIntegrationTest, ClangdFollowsRandomEditsSentAsSpans)
{
    if (QStandardPaths::findExecutable(QStringLiteral("clangd")).isEmpty()) {
        GTEST_SKIP() << "clangd is not installed";
    }
    QTemporaryDir root;
    const QUrl rootURL = QUrl::fromLocalFile(root.path());
    const auto manager = LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt,
                                                       defaultProcessClientFactory);
    const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::c, rootURL));
    runTask(client->initialize(rootURL));
    const auto* jsonClient = dynamic_cast<const JSONRPCLanguageServerClient*>(client.get());
    ASSERT_NE(jsonClient, nullptr);
    ASSERT_EQ(jsonClient->textDocumentSyncKind(), LSPTextDocumentSyncKind::incremental);

    const QUrl edited = QUrl::fromLocalFile(root.filePath(QStringLiteral("edited.c")));
    const QUrl fresh = QUrl::fromLocalFile(root.filePath(QStringLiteral("fresh.c")));
    QString text = QStringLiteral("int alpha = 1;\nint beta(int x) {\n    return x;\n}\n");
    runTask(client->didOpen(OpenFileBuffer(edited, L::c, text, 1, EditorSelection())));

    const QStringList pieces{QStringLiteral("int name_%1 = %1;\n"),
                             QStringLiteral("const char* s_%1 = \"\U0001F600\u00e9\"; int after_%1 = 2;\n"),
                             QStringLiteral("void f_%1(void) { }\n"), QStringLiteral("q"), QStringLiteral("\n"),
                             QStringLiteral(" ")};
    std::mt19937 random(20261213);
    qint64 version = 1;
    for (int step = 0; step < 150; ++step) {
        const qsizetype size = text.size();
        const qsizetype location = qsizetype(random() % quint32(size + 1));
        const qsizetype length = random() % 3 == 0 ? qsizetype(random() % quint32(std::min<qsizetype>(size - location, 12) + 1)) : 0;
        QString inserted = pieces[random() % pieces.size()];
        if (inserted.contains(QLatin1String("%1"))) {
            inserted = inserted.arg(step);
        }
        text.replace(location, length, inserted);
        runTask(client->didChange(OpenFileBuffer(edited, L::c, text, ++version, EditorSelection())));
    }
    runTask(client->didOpen(OpenFileBuffer(fresh, L::c, text, 1, EditorSelection())));

    const QList<SeenSymbol> fromEdits = seen(runTask(client->documentSymbols({edited, lspLanguageID(L::c)})));
    const QList<SeenSymbol> fromWhole = seen(runTask(client->documentSymbols({fresh, lspLanguageID(L::c)})));
    EXPECT_GT(fromWhole.size(), 5);
    EXPECT_EQ(names(fromEdits), names(fromWhole));
    EXPECT_TRUE(fromEdits == fromWhole);

    runTask(manager->shutdownAll());
}
