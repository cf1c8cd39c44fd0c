/*
 * Turns a source file into a list of declared names by running regular expressions over one line
 * at a time. scanWorkspaceSymbols picks the table of the file's language, reads and decodes the
 * file, and hands the text to scanWorkspaceSymbolsInText, which splits it into lines, filters them
 * with mayMatch and records capture group 1 of each match. There is no parser behind this, so a
 * declaration is found only when its keyword and name stand on one line in the expected form. The
 * tables are function-local statics, built on first use and only read afterwards.
 */
#include "WorkspaceIndexing/WorkspaceSymbolScanner.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

struct PatternText {
    WorkspaceSymbolKind kind;
    const char* pattern;
    // A view of an array that need not outlive the call to compile, which is why the words are
    // copied into the finished pattern.
    std::initializer_list<const char*> requiredWords;
};

// Builds a table in the order given, which is also the order of symbols found on one line. A
// pattern that does not compile is left out and the others stay in use.
QList<SymbolPattern> compile(std::initializer_list<PatternText> texts)
{
    QList<SymbolPattern> table;
    for (const PatternText& text : texts) {
        // Unicode senses of \w, \s and \b; otherwise no options (^ and $ anchor at the line's ends).
        QRegularExpression expression(QString::fromUtf8(text.pattern), QRegularExpression::UseUnicodePropertiesOption);
        if (!expression.isValid()) {
            continue;
        }
        // Compiled (and JIT-compiled) here, once, so that threads matching concurrently only read it.
        expression.optimize();
        SymbolPattern pattern;
        pattern.kind = text.kind;
        pattern.expression = std::move(expression);
        for (const char* word : text.requiredWords) {
            pattern.requiredWords << QString::fromLatin1(word);
        }
        table.append(std::move(pattern));
    }
    return table;
}

using K = WorkspaceSymbolKind;

// The leading \s* lets indented, nested declarations match as well. For "class func make()" the
// lookahead makes the class pattern fail, and the function pattern takes the optional "class" and
// captures make, so the line gives one function and no class called func.
const QList<SymbolPattern>& swiftTable()
{
    static const QList<SymbolPattern> table = compile({
        // "class" before func, var, let or subscript makes a member belong to the type, not a class.
        {K::class_, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*(?:final\s+)?class\s+(?!(?:func|var|let|subscript)\b)([A-Za-z_]\w*)\b)", {"class"}},
        {K::struct_, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*struct\s+([A-Za-z_]\w*)\b)", {"struct"}},
        {K::enum_, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*enum\s+([A-Za-z_]\w*)\b)", {"enum"}},
        {K::protocol, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*protocol\s+([A-Za-z_]\w*)\b)", {"protocol"}},
        {K::function, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*(?:final\s+)?(?:static\s+|class\s+)?func\s+([A-Za-z_]\w*)\b)", {"func"}},
        {K::variable, R"(^\s*(?:(?:public|private|internal|fileprivate|open)\s+)*(?:let|var)\s+([A-Za-z_]\w*)\b)", {"let", "var"}},
    });
    return table;
}

// Shared by the JavaScript and TypeScript languages. A function held in a variable, as in "const
// add = () => 1", is listed as the constant add, since only the keyword decides the kind.
const QList<SymbolPattern>& scriptTable()
{
    static const QList<SymbolPattern> table = compile({
        {K::class_, R"(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+([A-Za-z_$][\w$]*)\b)", {"class"}},
        {K::interface, R"(^\s*(?:export\s+)?interface\s+([A-Za-z_$][\w$]*)\b)", {"interface"}},
        {K::type, R"(^\s*(?:export\s+)?type\s+([A-Za-z_$][\w$]*)\b)", {"type"}},
        {K::function, R"(^\s*(?:export\s+)?(?:async\s+)?function\s+([A-Za-z_$][\w$]*)\b)", {"function"}},
        {K::constant, R"(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\b)", {"const", "let", "var"}},
    });
    return table;
}

const QList<SymbolPattern>& pythonTable()
{
    static const QList<SymbolPattern> table = compile({
        {K::class_, R"(^\s*class\s+([A-Za-z_]\w*)\b)", {"class"}},
        {K::function, R"(^\s*(?:async\s+)?def\s+([A-Za-z_]\w*)\b)", {"def"}},
    });
    return table;
}

const QList<SymbolPattern>& kotlinTable()
{
    static const QList<SymbolPattern> table = compile({
        {K::class_, R"(^\s*(?:(?:public|private|internal|protected)\s+)*(?:data\s+)?class\s+([A-Za-z_]\w*)\b)", {"class"}},
        {K::interface, R"(^\s*(?:(?:public|private|internal|protected)\s+)*interface\s+([A-Za-z_]\w*)\b)", {"interface"}},
        {K::function, R"(^\s*(?:(?:public|private|internal|protected)\s+)*fun\s+([A-Za-z_]\w*)\b)", {"fun"}},
        {K::variable, R"(^\s*(?:(?:public|private|internal|protected)\s+)*(?:val|var)\s+([A-Za-z_]\w*)\b)", {"val", "var"}},
    });
    return table;
}

// Serves Java and C#, so the modifiers of both are accepted in any order and number. A record is
// listed as a class; methods and fields have no pattern here.
const QList<SymbolPattern>& javaTable()
{
    static const QList<SymbolPattern> table = compile({
        {K::class_, R"(^\s*(?:(?:public|private|internal|protected|static|final|abstract|sealed)\s+)*(?:class|record)\s+([A-Za-z_]\w*)\b)", {"class", "record"}},
        {K::interface, R"(^\s*(?:(?:public|private|internal|protected|static|final|abstract|sealed)\s+)*interface\s+([A-Za-z_]\w*)\b)", {"interface"}},
        {K::enum_, R"(^\s*(?:(?:public|private|internal|protected|static|final|abstract|sealed)\s+)*enum\s+([A-Za-z_]\w*)\b)", {"enum"}},
    });
    return table;
}

// The optional "class" in the enum pattern makes "enum class Color" give Color. That line also
// passes the word filter of the first pattern, but the expression rejects it because the line does
// not begin with class or struct, so it is listed once.
const QList<SymbolPattern>& cTable()
{
    static const QList<SymbolPattern> table = compile({
        {K::class_, R"(^\s*(?:class|struct)\s+([A-Za-z_]\w*)\b)", {"class", "struct"}},
        {K::enum_, R"(^\s*enum\s+(?:class\s+)?([A-Za-z_]\w*)\b)", {"enum"}},
    });
    return table;
}

bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// A cheap test that spares running the expression. It looks for the words as case-sensitive
// substrings, so "subclass" lets a line through for "class"; that costs one failed match and never
// a wrong symbol. A word missing from requiredWords, however, would hide declarations its
// expression could match.
bool mayMatch(const SymbolPattern& pattern, QStringView line)
{
    if (pattern.requiredWords.isEmpty()) {
        return true;
    }
    for (const QString& word : pattern.requiredWords) {
        if (line.contains(word)) {
            return true;
        }
    }
    return false;
}

// Reads a whole regular file; nothing when it cannot be opened or read, is not a regular file, or is
// larger than the scanner takes.
std::optional<QByteArray> readFile(const QString& path)
{
    localpathaccess::WholeFile read = localpathaccess::readRegularFile(fileNameEncoding::encode(path), kMostScannedFileBytes);
    if (!read.ok()) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

} // namespace

// The returned reference is to a static table and stays valid for later calls. The switch has no
// default, so a compiler that checks enum switches can point out a language added without a
// decision here.
const QList<SymbolPattern>& symbolPatterns(EditorLanguageIdentifier language)
{
    using L = EditorLanguageIdentifier;
    switch (language) {
    case L::swift:
        return swiftTable();
    case L::javascript:
    case L::javascriptReact:
    case L::typescript:
    case L::typescriptReact:
        return scriptTable();
    case L::python:
        return pythonTable();
    case L::kotlin:
        return kotlinTable();
    case L::java:
    case L::csharp:
        return javaTable();
    case L::c:
    case L::cpp:
        return cTable();
    case L::markdown:
    case L::json:
    case L::shell:
    case L::css:
    case L::html:
    case L::plaintext:
        break;
    }
    static const QList<SymbolPattern> none;
    return none;
}

QList<WorkspaceIndexedSymbol> scanWorkspaceSymbolsInText(const WorkspaceIndexedFile& file, QStringView text)
{
    QList<WorkspaceIndexedSymbol> symbols;
    const QList<SymbolPattern>& patterns = symbolPatterns(file.language);
    if (patterns.isEmpty()) {
        return symbols;
    }
    qint64 lineNumber = 0;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && !isLineTerminator(text[end].unicode())) {
            ++end;
        }
        ++lineNumber;
        const QStringView lineView = text.sliced(start, end - start);
        QString line;
        for (const SymbolPattern& pattern : patterns) {
            if (!mayMatch(pattern, lineView)) {
                continue;
            }
            // The view is copied at most once a line, and only when some pattern passed the
            // filter, so lines without a keyword cost no allocation.
            if (line.isNull()) {
                line = lineView.toString();
            }
            const QRegularExpressionMatch match = pattern.expression.match(line);
            if (!match.hasMatch() || match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0) {
                continue;
            }
            // The column is 1-based and counts UTF-16 units from the start of the line: in "class
            // A {}" the name starts at offset 6, which gives column 7.
            WorkspaceSymbolLocation location(file.absolutePath, file.relativePath, lineNumber, match.capturedStart(1) + 1);
            symbols.append(WorkspaceIndexedSymbol(std::nullopt, match.captured(1), pattern.kind, file.language,
                                                  std::move(location)));
        }
        // One terminator ends the line; CR LF counts as one.
        if (end < size && text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n') {
            ++end;
        }
        start = end + 1;
    }
    return symbols;
}

QList<WorkspaceIndexedSymbol> scanWorkspaceSymbols(WorkspaceIndexedFile file)
{
    try {
        // A language without patterns finds nothing whatever the file holds: it is not read.
        if (symbolPatterns(file.language).isEmpty()) {
            return {};
        }
        const std::optional<QByteArray> data = readFile(file.absolutePath);
        // The bytes are checked before decoding because fromUtf8 does not fail on bad input but
        // puts replacement characters in its place.
        if (!data || !fileNameEncoding::isValidUtf8(data->constData(), static_cast<std::size_t>(data->size()))) {
            return {};
        }
        QString text = QString::fromUtf8(*data);
        // A byte-order mark is not part of the first line.
        if (text.startsWith(QChar(0xFEFF))) {
            text.remove(0, 1);
        }
        return scanWorkspaceSymbolsInText(file, text);
    } catch (...) {
        // Any exception, such as a failed allocation, ends as an empty list, so a caller cannot
        // tell it from a file without declarations.
        return {};
    }
}

} // namespace kestrova
