/*
 * Checks the value types of the file system domain: how nodes, search queries and results are
 * built, compared and written as JSON, and how errors and commands compare. The JSON tests compare
 * exact bytes, then parse those bytes and expect an equal value back, so both directions must
 * change together. The error and command tests build values through named factories and expect
 * both the case and the payload to count. No test touches a real file; paths and IDs are plain
 * text.
 */
#include "FileSystemDomain/FileSystemCommand.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileSystemNode.h"
#include "FileSystemDomain/FileSystemSearchQuery.h"
#include "FileSystemDomain/FileSystemSearchResult.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kestrova;

namespace {

FileSystemNodeID nid(const char* text)
{
    return {QString::fromUtf8(text)};
}

} // namespace

TEST(FileSystemNodeTest, LoadStateDefaultsByKind)
{
    using S = FileSystemFolderLoadState;
    struct Case {
        FileSystemNodeKind kind;
        std::optional<S> given;
        S expected;
    };
    // Without a given state the kind decides: a folder starts as notLoaded and a file as loaded. A
    // given state wins over the kind, even for a file, as the last row shows.
    const Case cases[] = {
        {FileSystemNodeKind::folder, std::nullopt, S::notLoaded},
        {FileSystemNodeKind::file, std::nullopt, S::loaded},
        {FileSystemNodeKind::folder, S::loading, S::loading},
        {FileSystemNodeKind::file, S::loading, S::loading},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystemNode(nid("r/x"), QStringLiteral("x"), c.kind, {}, c.given).folderLoadState, c.expected);
    }
}

TEST(FileSystemNodeTest, ChildrenCompareInOrder)
{
    const FileSystemNode a(nid("r/a"), QStringLiteral("a"), FileSystemNodeKind::file);
    const FileSystemNode b(nid("r/b"), QStringLiteral("b"), FileSystemNodeKind::file);
    const FileSystemNode ab(nid("r"), QStringLiteral("r"), FileSystemNodeKind::folder, {a, b});
    // Same ID, name, kind and children as above, with only the order of the children swapped, so
    // nothing else can make the two differ.
    const FileSystemNode ba(nid("r"), QStringLiteral("r"), FileSystemNodeKind::folder, {b, a});
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, FileSystemNode(nid("r"), QStringLiteral("r"), FileSystemNodeKind::folder, {a, b}));
}

TEST(FileSystemNodeTest, SerialisedFormRoundTripsWithBareIDs)
{
    const FileSystemNode child(nid("r/src/main.c"), QStringLiteral("main.c"), FileSystemNodeKind::file);
    const FileSystemNode node(nid("r/src"), QStringLiteral("src"), FileSystemNodeKind::folder, {child},
                              FileSystemFolderLoadState::loaded);
    // The comparison is byte for byte, so key order and spacing are part of the format. IDs are
    // bare strings rather than objects, and a file still writes its empty children array.
    EXPECT_EQ(node.toJson().toJsonText(),
              QByteArray(R"({"id":"r/src","name":"src","kind":"folder","children":[{"id":"r/src/main.c",)"
                         R"("name":"main.c","kind":"file","children":[],"folderLoadState":"loaded"}],)"
                         R"("folderLoadState":"loaded"})"));
    EXPECT_EQ(FileSystemNode::fromJson(json::parse(node.toJson().toJsonText())), node);
}

TEST(FileSystemNodeTest, DecodingRejectsMissingKeysAndUnknownCases)
{
    // Each text breaks one rule: a missing key, an ID wrapped in an object, a kind in the wrong
    // letter case, an unknown load state. The last is complete at the top and fails only in its
    // child, which has nothing but an ID, so children must be decoded as strictly as their parent.
    const char* bad[] = {
        R"({"id":"r/a","name":"a","kind":"file","children":[]})", // no folderLoadState
        R"({"id":"r/a","name":"a","kind":"file","folderLoadState":"loaded"})", // no children
        R"({"id":{"rawValue":"r/a"},"name":"a","kind":"file","children":[],"folderLoadState":"loaded"})",
        R"({"id":"r/a","name":"a","kind":"File","children":[],"folderLoadState":"loaded"})",
        R"({"id":"r/a","name":"a","kind":"file","children":[],"folderLoadState":"done"})",
        R"({"id":"r/a","name":"a","kind":"file","children":[{"id":"r/a/b"}],"folderLoadState":"loaded"})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(FileSystemNode::fromJson(json::parse(text)), JsonDecodingError) << text;
    }
}

TEST(FileSystemSearchValuesTest, SerialisedForms)
{
    const FileSystemSearchQuery query{QStringLiteral("needle"), true};
    EXPECT_EQ(query.toJson().toJsonText(), QByteArray(R"({"text":"needle","isCaseSensitive":true})"));
    EXPECT_EQ(FileSystemSearchQuery::fromJson(json::parse(query.toJson().toJsonText())), query);
    // A missing isCaseSensitive is an error; it does not fall back to false.
    EXPECT_THROW(FileSystemSearchQuery::fromJson(json::parse(R"({"text":"x"})")), JsonDecodingError);

    const FileSystemSearchResult result{QStringLiteral("a b/c.txt:7"), QStringLiteral("a b/c.txt"), 7,
                                        QStringLiteral("x = 1")};
    EXPECT_EQ(result.toJson().toJsonText(),
              QByteArray(R"({"id":"a b/c.txt:7","path":"a b/c.txt","line":7,"preview":"x = 1"})"));
    EXPECT_EQ(FileSystemSearchResult::fromJson(json::parse(result.toJson().toJsonText())), result);
    // All four keys are present here, so the rejection comes from the type alone: a line number
    // written as the string "1" is not converted.
    EXPECT_THROW(FileSystemSearchResult::fromJson(json::parse(R"({"id":"a:1","path":"a","line":"1","preview":""})")),
                 JsonDecodingError);
}

TEST(FileSystemErrorTest, ComparesByCaseAndPayload)
{
    EXPECT_EQ(FileSystemError::itemNotFound(nid("r/a")), FileSystemError::itemNotFound(nid("r/a")));
    // The payloads are equal, so only the case tells these two apart.
    EXPECT_NE(FileSystemError::itemNotFound(nid("r/a")), FileSystemError::parentNotFound(nid("r/a")));
    // A blank name and an empty one are different payloads; the name is kept untrimmed, as the
    // next check shows with its leading space and its slash.
    EXPECT_NE(FileSystemError::invalidName(QStringLiteral(" ")), FileSystemError::invalidName(QStringLiteral("")));
    EXPECT_EQ(FileSystemError::invalidName(QStringLiteral(" a/b")).name(), QStringLiteral(" a/b"));
    EXPECT_EQ(FileSystemError::parentNotFound(nid("r/p")).nodeID(), nid("r/p"));

    const FileOperationError platform(EEXIST, QStringLiteral("rename"), QStringLiteral("/w/a"), QStringLiteral("/w/b"));
    EXPECT_EQ(platform.code(), EEXIST);
    // Only the start of the message is compared, with both paths quoted; what follows the colon is
    // left open.
    EXPECT_TRUE(platform.message().startsWith(QStringLiteral("rename \"/w/a\" to \"/w/b\": "))) << platform.what();
}

TEST(FileSystemCommandTest, EqualWhenSameCaseAndPayload)
{
    const FileSystemCreateRequest request{nid("r"), QStringLiteral("a")};
    EXPECT_EQ(FileSystemCommand::createFile(request), FileSystemCommand::createFile(request));
    // One request in two commands: creating a file and creating a folder must differ although
    // their payloads are the same.
    EXPECT_NE(FileSystemCommand::createFile(request), FileSystemCommand::createFolder(request));
    EXPECT_NE(FileSystemCommand::deleteItems({nid("r/a")}), FileSystemCommand::deleteItems({nid("r/b")}));
    EXPECT_EQ(FileSystemCommand::loadRoot(), FileSystemCommand::loadRoot());
}
