/*
 * Runs a table of package.json texts through nodemanifest::versionOf and compares each result with
 * a fixed expectation and, where node is installed, with node's own answer. All texts go to a
 * single node process, which prints one line for each in the same order, so answers and rows are
 * matched by index. Without node the fixed expectations are still checked.
 */
#include "LSPInfrastructure/NodeManifestReading.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using nodemanifest::Version;

namespace {

// These words are also what the node script prints, and its answers are read back by comparing
// with them, so both places must change together.
const char* nameOf(Version version)
{
    switch (version) {
    case Version::NotJson:
        return "not JSON";
    case Version::Absent:
        return "no version";
    case Version::Present:
        return "a version";
    }
    return "?";
}

// What node itself makes of each text, read as the TypeScript server reads a package.json; empty when
// node did not answer.
QList<Version> asNodeReadsThem(const QString& node, const QList<QByteArray>& texts)
{
    QProcess process;
    // Each line of input is one text in base64, because the texts themselves hold line feeds, NUL
    // and bytes that are not UTF-8. slice(0, -1) drops the empty piece after the last line feed,
    // while an empty text still counts as a line of its own. Decoding with toString replaces bad
    // bytes instead of failing, and "?." copes with a text that is just null.
    process.start(node, {QStringLiteral("-e"), QStringLiteral(R"(
        const lines = require("fs").readFileSync(0, "latin1").split("\n").slice(0, -1);
        for (const line of lines) {
            const text = Buffer.from(line, "base64").toString();
            let desc;
            try { desc = JSON.parse(text); } catch { console.log("not JSON"); continue; }
            console.log(desc?.version ? "a version" : "no version");
        })")});
    // When node was found but gives no answers, the empty list fails the size check in the test.
    if (!process.waitForStarted()) {
        return {};
    }
    for (const QByteArray& text : texts) {
        process.write(text.toBase64() + '\n');
    }
    // The script reads its input to the end before it answers, so without this it would wait for
    // ever.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    QList<Version> answers;
    // Output ends in a line feed, so the last piece is empty; it matches no name and is skipped.
    for (const QByteArray& said : process.readAllStandardOutput().split('\n')) {
        for (Version version : {Version::NotJson, Version::Absent, Version::Present}) {
            if (said == nameOf(version)) {
                answers.append(version);
            }
        }
    }
    return answers;
}

} // namespace

// A package.json is taken only when node's JSON.parse takes it too and finds a version: Qt's reader lets
// through much JSON.parse refuses, and a TypeScript the server refuses sends it searching the project's
// folders for another. Each row is checked against node itself where node is there; the rows marked
// stricter are refused here though node would take them.
TEST(NodeManifestReadingTest, APackageJsonIsTakenOnlyAsStrictlyAsJsonParseTakesIt)
{
    // With stricter set, expected describes this reader alone, and node has to disagree by taking
    // the text as JSON.
    struct Row {
        const char* name;
        QByteArray bytes;
        Version expected;
        bool stricter = false;
    };
    const QList<Row> rows{
        // Taken.
        {"a plain manifest", R"({"name": "typescript", "version": "5.9.3"})", Version::Present},
        {"white space of every JSON kind around", " \t\r\n{\"version\":\"1\"} \t\r\n", Version::Present},
        {"every JSON escape and text beyond ASCII", "{\"d\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \xc3\xa9 \xf0\x9f\x98\x80\", \"version\": \"1\"}",
         Version::Present},
        {"a lone surrogate escape", R"({"d": "\ud800", "version": "1"})", Version::Present},
        {"JSON numbers", R"({"n": [0, -0, 1.5, -2e10, 3E+2, 4e-2, 0.0], "version": "1"})", Version::Present},
        {"a name spelled with escapes", R"({"\u0076ersion": "1"})", Version::Present},
        {"a numeric version", R"({"version": 5})", Version::Present},
        {"a version too large for a double", R"({"version": 1e400})", Version::Present},
        {"a version that is an object", R"({"version": {}})", Version::Present},
        {"the last of two versions", R"({"version": "", "version": "1"})", Version::Present},
        // JSON, without a version JavaScript takes for true.
        {"no version", R"({"name": "typescript"})", Version::Absent},
        {"an empty version", R"({"version": ""})", Version::Absent},
        {"a zero version", R"({"version": -0.0e7})", Version::Absent},
        {"a version that rounds to zero", R"({"version": 1e-400})", Version::Absent},
        {"a false version", R"({"version": false})", Version::Absent},
        {"a null version", R"({"version": null})", Version::Absent},
        {"an empty version after a good one", R"({"version": "1", "version": ""})", Version::Absent},
        {"a version only in a nested object", R"({"x": {"version": "1"}})", Version::Absent},
        {"a name that differs beyond ASCII", R"({"versio\u00f1": "1"})", Version::Absent},
        {"an array", R"([{"version": "1"}])", Version::Absent},
        {"a string", R"("version")", Version::Absent},
        // Not JSON to node, though Qt's reader takes some of them.
        {"a raw tab in a string", "{\"d\": \"a\tb\", \"version\": \"1\"}", Version::NotJson},
        {"a raw 0x01 in a string", "{\"d\": \"a\x01" "b\", \"version\": \"1\"}", Version::NotJson},
        {"a raw NUL in a string", QByteArray("{\"d\": \"a\0b\", \"version\": \"1\"}", 28), Version::NotJson},
        {"a raw line feed in a string", "{\"d\": \"a\nb\", \"version\": \"1\"}", Version::NotJson},
        {"a \\x escape", R"({"d": "\x41", "version": "1"})", Version::NotJson},
        {"a \\' escape", R"({"d": "\'", "version": "1"})", Version::NotJson},
        {"a short \\u escape", R"({"d": "\u12", "version": "1"})", Version::NotJson},
        {"a number with no whole part", R"({"n": .5, "version": "1"})", Version::NotJson},
        {"a number ending in a point", R"({"n": 1., "version": "1"})", Version::NotJson},
        {"a leading zero", R"({"n": 01, "version": "1"})", Version::NotJson},
        {"a plus sign", R"({"n": +1, "version": "1"})", Version::NotJson},
        {"an exponent without digits", R"({"n": 1e, "version": "1"})", Version::NotJson},
        {"a hexadecimal number", R"({"n": 0x10, "version": "1"})", Version::NotJson},
        {"Infinity", R"({"n": Infinity, "version": "1"})", Version::NotJson},
        {"a trailing comma", R"({"version": "1",})", Version::NotJson},
        {"a comment", "{\"version\": \"1\"} // note", Version::NotJson},
        {"a second value", R"({"version": "1"} {})", Version::NotJson},
        {"a byte-order mark", "\xef\xbb\xbf{\"version\": \"1\"}", Version::NotJson},
        {"a form feed as white space", "\f{\"version\": \"1\"}", Version::NotJson},
        {"a single-quoted string", R"({'version': '1'})", Version::NotJson},
        {"a name without quotes", R"({version: "1"})", Version::NotJson},
        {"cut short", R"({"version": "1")", Version::NotJson},
        {"nothing", "", Version::NotJson},
        {"a capitalised literal", R"({"version": True})", Version::NotJson},
        // Refused here though node would replace the bytes and read on.
        {"bytes that are not UTF-8 in a string", "{\"d\": \"\xff\", \"version\": \"1\"}", Version::NotJson, true},
        {"an overlong encoding in a string", "{\"d\": \"\xc0\xaf\", \"version\": \"1\"}", Version::NotJson, true},
        {"a surrogate encoded in UTF-8", "{\"d\": \"\xed\xa0\x80\", \"version\": \"1\"}", Version::NotJson, true},
        {"nesting past the limit", QByteArray(2000, '[') + QByteArray(2000, ']'), Version::NotJson, true},
    };
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QList<Version> theirs;
    if (!node.isEmpty()) {
        QList<QByteArray> texts;
        for (const Row& row : rows) {
            texts.append(row.bytes);
        }
        theirs = asNodeReadsThem(node, texts);
        // One answer too few would shift the later ones onto the wrong rows, so the test stops
        // here.
        ASSERT_EQ(theirs.size(), rows.size()) << "node did not answer for every row";
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const Version ours = nodemanifest::versionOf(row.bytes);
        // Making one side a std::string compares the text; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(nameOf(ours), std::string(nameOf(row.expected)));
        // Node was not found, so there is nothing to compare with.
        if (theirs.isEmpty()) {
            continue;
        }
        if (!row.stricter) {
            EXPECT_EQ(nameOf(theirs[i]), std::string(nameOf(row.expected))) << "node reads it otherwise";
        } else {
            // It is enough that node parses the text, with or without a version: the 2000 nested
            // arrays are JSON to node but have none.
            EXPECT_NE(theirs[i], Version::NotJson) << "node refuses it too: the row is not stricter";
        }
        // Never laxer than node: what is taken here, node takes.
        if (ours == Version::Present) {
            // Checked in one direction only, since a text refused here may still be fine for node,
            // as in the stricter rows.
            EXPECT_EQ(theirs[i], Version::Present);
        }
    }
}
