/*
 * Pins down a cache of symbol lists kept per file path. A lookup hits only when the signature and
 * the language both equal the stored ones; a lookup that differs in either also removes the entry,
 * storing again replaces it, and beyond 5000 paths the least recently used one goes. Each test
 * makes its own cache, so no entries carry over.
 */
#include "TestSupport/QtPrinters.h"

#include "WorkspaceIndexing/WorkspaceSymbolScanCache.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

const auto swift = EditorLanguageIdentifier::swift;

// Everything but the name is fixed, so comparing two such lists tells which store a hit came from.
QList<WorkspaceIndexedSymbol> symbolsNamed(const QString& name)
{
    return {WorkspaceIndexedSymbol(std::nullopt, name, WorkspaceSymbolKind::class_, swift,
                                   WorkspaceSymbolLocation(QStringLiteral("/w/a.swift"), QStringLiteral("a.swift"), 1, 1))};
}

} // namespace

TEST(WorkspaceSymbolScanCacheTest, HitsOnlyOnEqualSignatureAndLanguageAndDropsStaleEntries)
{
    WorkspaceSymbolScanCache cache;
    const QString path = QStringLiteral("/w/a.swift");
    const WorkspaceSymbolFileSignature signature{10, 100.5};
    EXPECT_FALSE(cache.cachedSymbols(path, signature, swift));
    EXPECT_EQ(cache.count(), 0);

    // A file without symbols is still a hit: an empty optional would not equal an empty list.
    cache.store({}, path, signature, swift);
    EXPECT_EQ(cache.cachedSymbols(path, signature, swift), QList<WorkspaceIndexedSymbol>{});

    struct Case {
        WorkspaceSymbolFileSignature signature;
        EditorLanguageIdentifier language;
    };
    const Case misses[] = {
        {{11, 100.5}, swift},
        {{10, 100.25}, swift},
        {{10, std::nullopt}, swift},
        {{10, 100.5}, EditorLanguageIdentifier::kotlin},
    };
    // The entry is stored anew each round, because the miss before it removed it.
    for (const Case& miss : misses) {
        cache.store(symbolsNamed(QStringLiteral("A")), path, signature, swift);
        EXPECT_FALSE(cache.cachedSymbols(path, miss.signature, miss.language));
        EXPECT_FALSE(cache.contains(path));
    }

    // A signature without its second value matches another without it.
    cache.store(symbolsNamed(QStringLiteral("B")), path, {7, std::nullopt}, swift);
    EXPECT_EQ(cache.cachedSymbols(path, {7, std::nullopt}, swift), symbolsNamed(QStringLiteral("B")));
    cache.store(symbolsNamed(QStringLiteral("C")), path, {7, std::nullopt}, swift);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.cachedSymbols(path, {7, std::nullopt}, swift), symbolsNamed(QStringLiteral("C")));
}

TEST(WorkspaceSymbolScanCacheTest, EvictsTheLeastRecentlyUsedBeyondTheBound)
{
    WorkspaceSymbolScanCache cache;
    const WorkspaceSymbolFileSignature signature{1, std::nullopt};
    for (int i = 0; i < 5000; ++i) {
        cache.store({}, QString::number(i), signature, swift);
    }
    // "0" is the oldest store, but a hit makes it recent: "1" is the one evicted.
    ASSERT_TRUE(cache.cachedSymbols(QStringLiteral("0"), signature, swift));
    // The 5001st path, one past the bound.
    cache.store({}, QStringLiteral("new"), signature, swift);
    EXPECT_EQ(cache.count(), 5000);
    EXPECT_TRUE(cache.contains(QStringLiteral("0")));
    EXPECT_FALSE(cache.contains(QStringLiteral("1")));
    EXPECT_TRUE(cache.contains(QStringLiteral("new")));
}
