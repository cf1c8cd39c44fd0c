/*
 * Checks the small value types of workspace indexing: symbols, states with their progress,
 * commands, events and the configuration. Constructors bring input into range or into one
 * spelling, while decoding from JSON keeps the values it reads and throws on a form it can't
 * accept. Most types are therefore tested from both sides, with the same kind of out-of-range
 * input giving different results. Equality is checked closely as well, since it decides whether
 * order, id or payload tells two values apart.
 */
#include "TestSupport/JsonFuzz.h"
#include "TestSupport/QtPrinters.h"

#include "WorkspaceIndexingDomain/WorkspaceIndexingCommand.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingConfiguration.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexingState.h"
#include "WorkspaceIndexingDomain/WorkspaceSymbol.h"

#include <gtest/gtest.h>

using namespace kestrova;

TEST(WorkspaceSymbolTest, KindAndPhaseRawStringsAreExact)
{
    // The strings are spelled out by hand, so renaming a case in the code can't silently change
    // the stored form.
    const QStringList kinds{QStringLiteral("class"), QStringLiteral("struct"), QStringLiteral("enum"),
                            QStringLiteral("protocol"), QStringLiteral("interface"), QStringLiteral("type"),
                            QStringLiteral("function"), QStringLiteral("method"), QStringLiteral("variable"),
                            QStringLiteral("constant"), QStringLiteral("namespace"), QStringLiteral("unknown")};
    for (const QString& raw : kinds) {
        const auto kind = workspaceSymbolKindFromRawValue(raw);
        // An ASSERT, because the next line dereferences the optional. Going from string to kind
        // and back also shows that no two of these strings lead to the same kind.
        ASSERT_TRUE(kind.has_value()) << raw.toStdString();
        EXPECT_EQ(rawValue(*kind), raw);
    }
    // Matching is case-sensitive, and a null string yields nothing rather than the unknown kind.
    EXPECT_FALSE(workspaceSymbolKindFromRawValue(QStringLiteral("Class")));
    EXPECT_FALSE(workspaceSymbolKindFromRawValue(QString()));
    EXPECT_EQ(workspaceIndexingPhaseFromRawValue(QStringLiteral("startingLanguageServices")),
              WorkspaceIndexingPhase::startingLanguageServices);
    EXPECT_FALSE(workspaceIndexingPhaseFromRawValue(QStringLiteral("Ready")));
}

TEST(WorkspaceSymbolTest, LocationClampsAndDefaultIdUsesStoredCoordinates)
{
    const WorkspaceSymbolLocation clamped(QStringLiteral("/w/a.ts"), QStringLiteral("a.ts"), 0, -5);
    EXPECT_EQ(clamped.line, 1);
    EXPECT_EQ(clamped.column, 1);
    const WorkspaceIndexedSymbol formed(std::nullopt, QStringLiteral("main"), WorkspaceSymbolKind::function,
                                        EditorLanguageIdentifier::typescript,
                                        WorkspaceSymbolLocation(QStringLiteral("/w/src/app.ts"), QStringLiteral("src/app.ts"), 12, 5));
    EXPECT_EQ(formed.id, QStringLiteral("src/app.ts:12:5:main"));
    // The id is formed from the location as already clamped, so it reads 1:1 and not 0:-5.
    const WorkspaceIndexedSymbol fromClamped(std::nullopt, QStringLiteral("x"), WorkspaceSymbolKind::function,
                                             EditorLanguageIdentifier::typescript, clamped);
    EXPECT_EQ(fromClamped.id, QStringLiteral("a.ts:1:1:x"));

    // A given id is taken as it is, even though the location would have produced
    // "src/app.ts:12:5:main".
    const WorkspaceIndexedSymbol explicitId(QStringLiteral("custom"), QStringLiteral("main"), WorkspaceSymbolKind::function,
                                            EditorLanguageIdentifier::typescript, formed.location);
    EXPECT_EQ(explicitId.id, QStringLiteral("custom"));

    WorkspaceIndexedSymbol sameIdOtherColumn = formed;
    // The id is formed once, at construction. Changing the column afterwards leaves it at "12:5",
    // so both values share an id and still compare unequal.
    sameIdOtherColumn.location.column = 6;
    EXPECT_NE(sameIdOtherColumn, formed);
    // Equal values must hash alike, or lookups in a hash set or map would miss them.
    EXPECT_EQ(qHash(formed), qHash(WorkspaceIndexedSymbol(formed)));
}

TEST(WorkspaceSymbolTest, JsonRoundTripsAndDecodingKeepsIdAndCoordinates)
{
    const QJsonValue form = json::parse(R"({"id":"kept","name":"Foo","kind":"class","language":"swift",
        "location":{"absolutePath":"/w/a.swift","relativePath":"a.swift","line":0,"column":-1}})");
    const WorkspaceIndexedSymbol decoded = WorkspaceIndexedSymbol::fromJson(form);
    EXPECT_EQ(decoded.id, QStringLiteral("kept"));
    EXPECT_EQ(decoded.location.line, 0);
    EXPECT_EQ(decoded.location.column, -1);
    EXPECT_EQ(decoded.kind, WorkspaceSymbolKind::class_);
    // The out-of-range coordinates must also survive being written and read again.
    EXPECT_EQ(WorkspaceIndexedSymbol::fromJson(kestrova::testing::reparse(decoded.toJson())), decoded);

    // toObject returns a separate object, so each broken variant starts from the intact form and
    // has a single defect.
    QJsonObject badKind = form.toObject();
    badKind.insert(QStringLiteral("kind"), QStringLiteral("Class"));
    // An unrecognised kind is an error; it does not fall back to unknown.
    EXPECT_THROW(WorkspaceIndexedSymbol::fromJson(badKind), JsonDecodingError);
    QJsonObject missingLocation = form.toObject();
    missingLocation.remove(QStringLiteral("location"));
    EXPECT_THROW(WorkspaceIndexedSymbol::fromJson(missingLocation), JsonDecodingError);
}

TEST(WorkspaceIndexingStateTest, ProgressClampsAndOptionalKeysAreWrittenOnlyWhenPresent)
{
    // Both counts have a lower bound of 0.
    const WorkspaceIndexingProgress clamped(-1, -4);
    EXPECT_EQ(clamped.completedUnitCount, 0);
    EXPECT_EQ(clamped.totalUnitCount, 0);
    // Without a total the key is left out, not written as null.
    EXPECT_EQ(WorkspaceIndexingProgress(3).toJson().toJsonText(), QByteArray(R"({"completedUnitCount":3})"));

    // The comparison is on exact bytes, so it fixes the key order, phase before message, as well
    // as the absence of the unset keys.
    EXPECT_EQ(WorkspaceIndexingState::failed(QStringLiteral("boom")).toJson().toJsonText(),
              QByteArray(R"({"phase":"failed","message":"boom"})"));
    // An explicit null reads the same as a missing key, and a ready phase decodes even without a
    // snapshot.
    const WorkspaceIndexingState onlyPhase = WorkspaceIndexingState::fromJson(json::parse(R"({"phase":"ready","progress":null})"));
    EXPECT_EQ(onlyPhase, WorkspaceIndexingState(WorkspaceIndexingPhase::ready, std::nullopt, std::nullopt, std::nullopt));

    // A degraded state may lack a snapshot; its message is what it always carries in these tests.
    const WorkspaceIndexingState degraded = WorkspaceIndexingState::degraded(std::nullopt, QStringLiteral("m"));
    EXPECT_EQ(degraded.phase, WorkspaceIndexingPhase::degraded);
    EXPECT_FALSE(degraded.snapshot);
    EXPECT_EQ(degraded.message, QStringLiteral("m"));

    const WorkspaceIndexSnapshot snapshot(WorkspaceDescriptor(WorkspaceID(QStringLiteral("/w")), QStringLiteral("w"), QStringLiteral("/w")),
                                          {}, {}, 1);
    const WorkspaceIndexingState indexing = WorkspaceIndexingState::indexing(snapshot, WorkspaceIndexingProgress(2, 5));
    EXPECT_FALSE(indexing.message);
    EXPECT_EQ(WorkspaceIndexingState::fromJson(kestrova::testing::reparse(indexing.toJson())), indexing);

    // The two starting forms complement each other: the indexing one has a snapshot and progress,
    // the degraded one a message. Between them they reach each optional key.
    const int decoded = kestrova::testing::fuzzDecoding(
        {kestrova::testing::reparse(indexing.toJson()), kestrova::testing::reparse(degraded.toJson())},
        {QStringLiteral("phase"), QStringLiteral("progress"), QStringLiteral("snapshot"), QStringLiteral("message"),
         QStringLiteral("completedUnitCount"), QStringLiteral("totalUnitCount"), QStringLiteral("indexing")},
        [](const QJsonValue& input) {
            const WorkspaceIndexingState value = WorkspaceIndexingState::fromJson(input);
            // Any altered form that still decodes has to give a value that writes and reads back
            // unchanged.
            EXPECT_EQ(WorkspaceIndexingState::fromJson(kestrova::testing::reparse(value.toJson())), value);
        });
    // Makes sure that some inputs got past decoding and reached the check above.
    EXPECT_GT(decoded, 0);
}

TEST(WorkspaceIndexingCommandTest, EqualityComparesCaseAndPayload)
{
    const WorkspaceID a(QStringLiteral("/a"));
    const WorkspaceID b(QStringLiteral("/b"));
    // The ids to keep or cancel act as a set here, so their order makes no difference.
    EXPECT_EQ(WorkspaceIndexingCommand::cancelMissing({a, b}), WorkspaceIndexingCommand::cancelMissing({b, a}));
    // The payload is the same id, so only the case of the command tells these two apart.
    EXPECT_NE(WorkspaceIndexingCommand::cancel(a), WorkspaceIndexingCommand::refresh(a));
    const WorkspaceDescriptor da(a, QStringLiteral("a"), QStringLiteral("/a"));
    const WorkspaceDescriptor db(b, QStringLiteral("b"), QStringLiteral("/b"));
    // For starting a collection the order of the descriptors is part of the value, unlike the ids
    // above.
    EXPECT_NE(WorkspaceIndexingCommand::startCollection({da, db}), WorkspaceIndexingCommand::startCollection({db, da}));
    EXPECT_EQ(WorkspaceIndexingEvent::stateChanged(a, WorkspaceIndexingState::idle()),
              WorkspaceIndexingEvent::stateChanged(a, WorkspaceIndexingState::idle()));
    // The states are equal, so the workspace id alone must make the events differ.
    EXPECT_NE(WorkspaceIndexingEvent::stateChanged(a, WorkspaceIndexingState::idle()),
              WorkspaceIndexingEvent::stateChanged(b, WorkspaceIndexingState::idle()));
}

TEST(WorkspaceIndexingConfigurationTest, ConstructorNormalisesExtensionsAndLimits)
{
    // The five extensions become three: "TS", "Ts" and "ts" collapse into "ts", ".TS" keeps its
    // dot, and "ÉXT" shows that lowercasing goes beyond ASCII.
    const WorkspaceIndexingConfiguration configuration({QStringLiteral("DerivedData")},
                                                       {QStringLiteral("TS"), QStringLiteral("Ts"), QStringLiteral("ts"),
                                                        QStringLiteral(".TS"), QStringLiteral("ÉXT")},
                                                       -1, -2, 0);
    EXPECT_EQ(configuration.includedFileExtensions,
              (QSet<QString>{QStringLiteral("ts"), QStringLiteral(".ts"), QStringLiteral("éxt")}));
    // Directory names keep their letter case, unlike extensions.
    EXPECT_EQ(configuration.excludedDirectoryNames, QSet<QString>{QStringLiteral("DerivedData")});
    // The size and file limits stop at 0, but the number of concurrent scans stops at 1, so at
    // least one scan is always allowed.
    EXPECT_EQ(configuration.maximumFileSizeBytes, 0);
    EXPECT_EQ(configuration.maximumIndexedFiles, 0);
    EXPECT_EQ(configuration.maximumConcurrentSymbolScans, 1);
    EXPECT_EQ(WorkspaceIndexingConfiguration({}, {}, 1, 1, -2).maximumConcurrentSymbolScans, 1);
    EXPECT_EQ(WorkspaceIndexingConfiguration({}, {}, 1, 1, 3).maximumConcurrentSymbolScans, 3);
}

TEST(WorkspaceIndexingConfigurationTest, DefaultsHoldTheApplicationsSets)
{
    const auto& excluded = WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames();
    EXPECT_EQ(excluded.size(), 14);
    EXPECT_TRUE(excluded.contains(QStringLiteral("DerivedData")));
    // Lookup is exact: the same name with a small first letter is not excluded.
    EXPECT_FALSE(excluded.contains(QStringLiteral("derivedData")));
    const auto& extensions = WorkspaceIndexingConfiguration::defaultIncludedFileExtensions();
    // The full list is compared as a set, so an extension added to or dropped from the defaults
    // must be changed here too, in any position.
    const QStringList expected{"ts", "tsx", "js", "mjs", "cjs", "jsx", "swift", "py", "pyi", "pyw", "kt", "kts", "java",
                               "cc", "cpp", "cxx", "c++", "hpp", "hh", "hxx", "h++", "c", "h", "cs", "csx", "json",
                               "jsonc", "html", "htm", "css", "scss", "sass", "less", "md", "markdown", "mdx", "bash",
                               "sh", "zsh"};
    EXPECT_EQ(extensions, QSet<QString>(expected.cbegin(), expected.cend()));

    const WorkspaceIndexingConfiguration application(excluded, extensions, 512000, 4000, 4);
    QSet<QString> reordered;
    // Inserting from the back gives the same set by another fill order, which must not affect
    // equality of the configurations.
    for (auto it = expected.crbegin(); it != expected.crend(); ++it) {
        reordered.insert(*it);
    }
    EXPECT_EQ(application, WorkspaceIndexingConfiguration(excluded, reordered, 512000, 4000, 4));
}

TEST(WorkspaceIndexingConfigurationTest, JsonRoundTripsAndDecodingDoesNotNormalise)
{
    // The uppercase extension, the -1 and the 0 are all values the constructor would have changed.
    const QJsonValue form = json::parse(R"({"excludedDirectoryNames":["out"],"includedFileExtensions":["TS"],
        "maximumFileSizeBytes":-1,"maximumIndexedFiles":5,"maximumConcurrentSymbolScans":0})");
    const WorkspaceIndexingConfiguration decoded = WorkspaceIndexingConfiguration::fromJson(form);
    EXPECT_EQ(decoded.includedFileExtensions, QSet<QString>{QStringLiteral("TS")});
    EXPECT_EQ(decoded.maximumFileSizeBytes, -1);
    EXPECT_EQ(decoded.maximumConcurrentSymbolScans, 0);
    EXPECT_EQ(WorkspaceIndexingConfiguration::fromJson(kestrova::testing::reparse(decoded.toJson())), decoded);

    QJsonObject missing = form.toObject();
    missing.remove(QStringLiteral("maximumIndexedFiles"));
    // The limits have no default when decoding: one missing key fails the whole form.
    EXPECT_THROW(WorkspaceIndexingConfiguration::fromJson(missing), JsonDecodingError);
    QJsonObject wrongElement = form.toObject();
    // A number inside the list of names throws; it is neither converted to text nor dropped.
    wrongElement.insert(QStringLiteral("excludedDirectoryNames"), QJsonArray{1});
    EXPECT_THROW(WorkspaceIndexingConfiguration::fromJson(wrongElement), JsonDecodingError);
}
