/*
 * Checks the scan that turns a source file into the symbols it declares, using real files in a
 * temporary folder. The fixture's scan writes the given bytes, scans them and reduces each symbol
 * to name, kind and position, which the tables compare; other tests call the scanner directly to
 * check ids, paths, missing files, the size bound and scans running at once.
 */
#include "TestSupport/QtPrinters.h"

#include "WorkspaceIndexing/WorkspaceSymbolScanner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace kestrova;

namespace {

using L = EditorLanguageIdentifier;
using K = WorkspaceSymbolKind;

struct Found {
    QString name;
    K kind;
    qint64 line;
    qint64 column;
    bool operator==(const Found&) const = default;
};

// Lets a failed comparison print readable values, with the position at the end, such as run@1:20.
// It stands in the namespace of Found so that the test library finds it by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << rawValue(f.kind).toStdString() << ' ' << f.name.toStdString() << '@' << f.line << ':' << f.column;
}

class ScannerFixture : public ::testing::Test {
protected:
    // Opening for writing truncates, so a name can be used again within a test. The bytes are
    // flushed at the latest when the local QFile is destroyed on return, before the caller can
    // scan the file.
    WorkspaceIndexedFile write(const QString& name, const QByteArray& content, L language)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return WorkspaceIndexedFile(path, name, language, content.size());
    }

    // The file is named "f" whatever the language, so only the argument says how to scan it.
    std::vector<Found> scan(const QByteArray& content, L language)
    {
        std::vector<Found> found;
        for (const WorkspaceIndexedSymbol& s : scanWorkspaceSymbols(write(QStringLiteral("f"), content, language))) {
            found.push_back({s.name, s.kind, s.location.line, s.location.column});
        }
        return found;
    }

    // The test library makes a new fixture for each test, so each gets an empty folder, removed
    // with the fixture.
    QTemporaryDir dir;
};

} // namespace

TEST_F(ScannerFixture, DeclarationsPerLanguageTable)
{
    struct Case {
        L language;
        QByteArray line;
        std::vector<Found> expected;
    };
    // Columns count from 1, and a tab is one character: in "public static func run()" 19
    // characters precede the name, giving 20. An empty list means that the line must give nothing.
    // Several rows guard near misses: "class func make()" is a function, not a class named func,
    // while "class funcs" is a class, so the keyword is ruled out only as a whole word.
    const Case cases[] = {
        {L::swift, "    public final class Foo: Bar {", {{"Foo", K::class_, 1, 24}}},
        {L::swift, "public static func run()", {{"run", K::function, 1, 20}}},
        {L::swift, "class func make()", {{"make", K::function, 1, 12}}},
        {L::swift, "public final class func shared() -> Self", {{"shared", K::function, 1, 25}}},
        {L::swift, "class var count: Int { 0 }", {}},
        {L::swift, "class subscript(i: Int) -> Int { i }", {}},
        {L::swift, "final class Function {", {{"Function", K::class_, 1, 13}}},
        {L::swift, "class funcs {", {{"funcs", K::class_, 1, 7}}},
        {L::swift, "override func viewDidLoad()", {}},
        {L::swift, "static let shared = X()", {}},
        {L::swift, "        let x = 1", {{"x", K::variable, 1, 13}}},
        {L::swift, "\tclass Foo", {{"Foo", K::class_, 1, 8}}},
        {L::swift, "class Café {", {{"Café", K::class_, 1, 7}}},
        {L::swift, "class Ñame {", {}},
        {L::swift, "private enum E { case a }", {{"E", K::enum_, 1, 14}}},
        {L::typescript, "const foo$ = 1", {{"foo", K::constant, 1, 7}}},
        {L::typescript, "const $ = jq", {}},
        {L::typescriptReact, "export const $el = x", {{"$el", K::constant, 1, 14}}},
        {L::javascript, "export default abstract class Widget {", {{"Widget", K::class_, 1, 31}}},
        {L::typescript, "export async function load() {", {{"load", K::function, 1, 23}}},
        {L::typescript, "export type Id = string", {{"Id", K::type, 1, 13}}},
        {L::python, "    async def fetch(self):", {{"fetch", K::function, 1, 15}}},
        {L::kotlin, "private data class Point(val x: Int)", {{"Point", K::class_, 1, 20}}},
        {L::csharp, "public sealed record Person(string Name);", {{"Person", K::class_, 1, 22}}},
        {L::java, "public interface Runnable {", {{"Runnable", K::interface, 1, 18}}},
        {L::cpp, "struct Point {", {{"Point", K::class_, 1, 8}}},
        {L::c, "enum class Color : int {", {{"Color", K::enum_, 1, 12}}},
        {L::cpp, "typedef struct Point {", {}},
        {L::markdown, "class Foo", {}},
        {L::shell, "class Foo", {}},
        {L::plaintext, "class Foo", {}},
    };
    for (const Case& c : cases) {
        // The source line is printed on failure, since the row is not otherwise named.
        EXPECT_EQ(scan(c.line, c.language), c.expected) << c.line.toStdString();
    }
}

TEST_F(ScannerFixture, OneSymbolPerMatchingPatternInTableOrder)
{
    // A pattern yields at most one symbol per line (its leftmost match); words after a declaration
    // do not count as declarations of their own.
    EXPECT_EQ(scan("struct A { class B; }", L::cpp), (std::vector<Found>{{"A", K::class_, 1, 8}}));
    // A keyword in the name's place is taken as the name; 13 characters precede it, hence column
    // 14.
    EXPECT_EQ(scan("export class let", L::typescript), (std::vector<Found>{{"let", K::class_, 1, 14}}));
    EXPECT_EQ(scan("var x = 1 // class Y", L::swift), (std::vector<Found>{{"x", K::variable, 1, 5}}));
}

TEST_F(ScannerFixture, LineTerminatorsAndIdentifiers)
{
    EXPECT_EQ(scan("", L::swift), std::vector<Found>{});
    EXPECT_EQ(scan("\n\r\n\r", L::swift), std::vector<Found>{});
    EXPECT_EQ(scan("a\r\nclass A\rclass B\nclass C\xc2\x85" "class D\xe2\x80\xa8" "class E", L::swift),
              (std::vector<Found>{{"A", K::class_, 2, 7}, {"B", K::class_, 3, 7}, {"C", K::class_, 4, 7},
                                  {"D", K::class_, 5, 7}, {"E", K::class_, 6, 7}}));
    // A byte-order mark does not shift the first line's columns.
    EXPECT_EQ(scan("\xef\xbb\xbf" "class A", L::swift), (std::vector<Found>{{"A", K::class_, 1, 7}}));

    const WorkspaceIndexedFile file = write(QStringLiteral("app.ts"), "\n\nfunction main() {}", L::typescript);
    const QList<WorkspaceIndexedSymbol> symbols = scanWorkspaceSymbols(file);
    ASSERT_EQ(symbols.size(), 1);
    EXPECT_EQ(symbols.at(0).id, QStringLiteral("app.ts:3:10:main"));
    EXPECT_EQ(symbols.at(0).location.absolutePath, file.absolutePath);
    EXPECT_EQ(symbols.at(0).language, L::typescript);
}

TEST_F(ScannerFixture, UnreadableOrNonTextFilesGiveNothing)
{
    // One invalid byte discards the whole file, even the valid class on the line before it.
    EXPECT_EQ(scan("class A\n\xff\xfe class B\n", L::swift), std::vector<Found>{});
    // An encoded surrogate is not valid UTF-8 either.
    EXPECT_EQ(scan("class A \xed\xa0\x80\n", L::swift), std::vector<Found>{});
    // The length is given because a plain literal would end at the zero byte. That byte neither
    // makes the file unreadable nor ends the line, so B adds no symbol.
    EXPECT_EQ(scan(QByteArray("class A\0class B", 15), L::swift), (std::vector<Found>{{"A", K::class_, 1, 7}}));
    EXPECT_TRUE(scanWorkspaceSymbols(WorkspaceIndexedFile(dir.filePath(QStringLiteral("missing.swift")),
                                                          QStringLiteral("missing.swift"), L::swift, 0))
                    .isEmpty());
    // A folder in place of a file.
    EXPECT_TRUE(scanWorkspaceSymbols(WorkspaceIndexedFile(dir.path(), QStringLiteral("."), L::swift, 0)).isEmpty());
}

// A file past the bound is passed over unread, however it grew there; one at the bound is scanned.
TEST_F(ScannerFixture, AFileLargerThanTheBoundIsNotRead)
{
    for (const qint64 size : {kMostScannedFileBytes, kMostScannedFileBytes + 1}) {
        SCOPED_TRACE(size);
        const WorkspaceIndexedFile file = write(QStringLiteral("large.swift"), "class A\n", L::swift);
        QFile grown(file.absolutePath);
        // The file grows after its description was made, so byteCount still says 8. Only the size
        // on disk can tell the two cases apart. The added bytes are zeros and declare nothing,
        // which leaves one symbol at the bound.
        ASSERT_TRUE(grown.resize(size));
        const QList<WorkspaceIndexedSymbol> symbols = scanWorkspaceSymbols(file);
        EXPECT_EQ(symbols.size(), size <= kMostScannedFileBytes ? 1 : 0);
    }
}

TEST_F(ScannerFixture, ConcurrentScansGetFullResults)
{
    QByteArray content;
    for (int i = 0; i < 2000; ++i) {
        content += "class C" + QByteArray::number(i) + " {}\nlet v" + QByteArray::number(i) + " = 1\n";
    }
    const WorkspaceIndexedFile file = write(QStringLiteral("many.swift"), content, L::swift);
    QList<WorkspaceIndexedSymbol> results[4];
    std::vector<std::thread> threads;
    for (auto& result : results) {
        // Each thread has its own copy of the file description and writes only its own element of
        // the array, so the threads need no lock here.
        threads.emplace_back([&result, file] { result = scanWorkspaceSymbols(file); });
    }
    // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread not
    // yet joined ends the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        // 2000 rounds with a class and a variable each.
        ASSERT_EQ(result.size(), 4000);
        EXPECT_EQ(result, results[0]);
    }
    // The number of patterns per language is fixed here, so adding or removing one means changing
    // these lines too.
    EXPECT_EQ(symbolPatterns(L::swift).size(), 6);
    EXPECT_EQ(symbolPatterns(L::typescriptReact).size(), 5);
    EXPECT_EQ(symbolPatterns(L::python).size(), 2);
    EXPECT_EQ(symbolPatterns(L::kotlin).size(), 4);
    EXPECT_EQ(symbolPatterns(L::csharp).size(), 3);
    EXPECT_EQ(symbolPatterns(L::c).size(), 2);
    EXPECT_TRUE(symbolPatterns(L::json).isEmpty());
}
