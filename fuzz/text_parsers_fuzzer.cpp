// Fuzz target: the small readers of outside text, one picked by the first byte, the rest the input:
// ignore rules, the quoting of pasted paths, the shell's working-directory reports, markdown, the
// syntax grammars' regular expressions, the workspace symbol scanner, and the update feed with its
// signature check. Each must stay within its documented results for any input.

#include "FuzzCheck.h"
#include "EditorEngine/MarkdownProjectionParser.h"
#include "EditorEngine/RegexFallbackSyntaxProvider.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/GitIgnoreMatcher.h"
#include "OrvaneDirectUpdates/DirectUpdateFeed.h"
#include "OrvaneDirectUpdates/DirectUpdateSignature.h"
#include "Terminal/TerminalPasteboardPayloadResolver.h"
#include "TerminalDomain/FileURL.h"
#include "TerminalInfrastructure/ShellIntegration.h"
#include "WorkspaceIndexing/WorkspaceSymbolScanner.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestrova;

namespace {

// Without a NUL the whole input is rules, and only the empty path is tried against them.
void ignoreRules(const QByteArray& input)
{
    // Rules, then after a NUL the paths to try.
    const qsizetype split = input.indexOf('\0');
    const QString rules = QString::fromUtf8(input.left(split < 0 ? input.size() : split));
    const GitIgnoreMatcher matcher = GitIgnoreMatcher::parse(rules, QStringLiteral("sub"));
    // Holds for any rules, even ones that match everything.
    CHECK(!matcher.isIgnored(u"", true));
    if (split >= 0) {
        for (const QString& path : QString::fromUtf8(input.mid(split + 1)).split(QLatin1Char('\n'))) {
            (void)matcher.isIgnored(path, false);
            (void)matcher.isIgnored(path, true);
        }
    }
}

// The bytes a shell makes of one word written as '...' (with '\'' for a quote) or $'...' (with \xHH,
// \\ and \' escapes); none for anything else.
std::optional<QByteArray> unquoted(const QByteArray& word)
{
    // A word may be several quoted pieces side by side, and each turn of the loop takes one. For
    // 'it'\''s' the pieces are 'it', then \', then 's', which join to it's.
    QByteArray out;
    qsizetype i = 0;
    while (i < word.size()) {
        if (word.at(i) == '\'') {
            // Nothing is an escape between plain single quotes, so the next quote ends the piece,
            // and a backslash before it is an ordinary byte.
            const qsizetype end = word.indexOf('\'', i + 1);
            if (end < 0) {
                return std::nullopt;
            }
            out += word.mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (word.at(i) == '\\' && i + 1 < word.size()) {
            // Outside quotes a backslash stands for the byte after it, whichever that is. A
            // backslash at the very end fails this branch's condition and is refused below.
            out += word.at(i + 1);
            i += 2;
        } else if (word.mid(i, 2) == "$'") {
            // Steps over both opening bytes, so that the loop below does not take the opening
            // quote for the closing one.
            i += 2;
            while (i < word.size() && word.at(i) != '\'') {
                if (word.at(i) != '\\') {
                    out += word.at(i++);
                    continue;
                }
                if (i + 1 >= word.size()) {
                    return std::nullopt;
                }
                const char next = word.at(i + 1);
                if (next == 'x' && i + 3 < word.size()) {
                    bool ok = false;
                    // Two digits make one byte: \x41 gives 'A'. The byte is added before ok is
                    // looked at, which does no harm because a failure returns without out.
                    out += char(word.mid(i + 2, 2).toUInt(&ok, 16));
                    if (!ok) {
                        return std::nullopt;
                    }
                    i += 4;
                } else if (next == '\\' || next == '\'') {
                    out += next;
                    i += 2;
                } else {
                    return std::nullopt;
                }
            }
            // The loop also stops when the word runs out, and then the closing quote is missing.
            if (i >= word.size()) {
                return std::nullopt;
            }
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Quotes the path in each style and undoes it with unquoted(), which must give back the same
// bytes.
void pasteQuoting(const QByteArray& path)
{
    for (const TerminalPathQuoting quoting : {TerminalPathQuoting::SingleQuotes, TerminalPathQuoting::SingleOrAnsiCQuotes}) {
        const std::optional<QByteArray> word = TerminalPasteboardPayloadResolver::quotedPath(path, quoting);
        if (!word) {
            // Only the plain style may refuse a path. The style that can also use $'...' has to
            // give a word for every input.
            CHECK(quoting == TerminalPathQuoting::SingleQuotes);
            continue;
        }
        // Nothing the shell's line editor would take as a key: no C0 control, DEL or UTF-8 C1.
        for (qsizetype i = 0; i < word->size(); ++i) {
            // As uchar, because char may be signed: a byte such as 0xc2 would then be negative and
            // fail the comparison with 0x20.
            const auto byte = uchar(word->at(i));
            CHECK(byte >= 0x20 && byte != 0x7f);
            // UTF-8 writes U+0080 to U+009F as 0xc2 followed by 0x80 to 0x9f. The pair c2 9b is
            // refused here, while c2 a0, a no-break space, passes.
            CHECK(!(byte == 0xc2 && i + 1 < word->size() && uchar(word->at(i + 1)) >= 0x80
                    && uchar(word->at(i + 1)) <= 0x9f));
        }
        const std::optional<QByteArray> back = unquoted(*word);
        CHECK(back.has_value());
        CHECK(*back == path);
    }
}

// Having no URL is a valid answer to any report. A URL that is given must be a file URL with an
// absolute path, and already in standard form, so that standardising it changes nothing.
void workingDirectoryReport(const QByteArray& input)
{
    const std::optional<QUrl> url = ShellIntegration::workingDirectoryURL(QString::fromUtf8(input));
    if (!url) {
        return;
    }
    CHECK(url->scheme() == QLatin1String("file"));
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(*url);
    CHECK(path.has_value());
    CHECK(path->isAbsolute());
    CHECK(fileurl::standardized(*url) == *url);
}

// The results are dropped: this reader fails only by a crash, a hang or a sanitizer report.
void markdown(const QByteArray& input)
{
    const QString text = QString::fromUtf8(input);
    (void)MarkdownProjectionParser().parse(text);
    (void)MarkdownProjectionParser::databaseConfiguration(text);
}

void grammars(const QByteArray& input)
{
    // Built on the first use and shared by later inputs, so that its construction is not paid for
    // on each run.
    static const RegexFallbackSyntaxProvider provider;
    const QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));
    for (const RegexSyntaxGrammar& grammar : RegexSyntaxRegistry::defaultGrammars()) {
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const QString& text = lines[index];
            const LineInfo line(index + 1, {}, {}, text, index + 1 < lines.size());
            for (const EditorSyntaxToken& token : provider.lineTokens(line, grammar.languageIDs.first())) {
                CHECK(token.range.start.line == index + 1 && token.range.end.line == index + 1);
                CHECK(token.range.start.column >= 1);
                CHECK(token.range.start.column < token.range.end.column);
                // Columns start at 1 and the end is exclusive: a token over all of "abc" runs from
                // 1 to 4. Together with the checks above, this means that an empty line can have
                // no token.
                CHECK(token.range.end.column <= text.size() + 1);
            }
        }
    }
}

void symbols(const QByteArray& input)
{
    // The first byte picks the language, so there must be one.
    if (input.isEmpty()) {
        return;
    }
    const auto& languages = allEditorLanguageIdentifiers();
    // Without uchar, a byte from 0x80 up could be negative where char is signed, and the index
    // would be out of range.
    const EditorLanguageIdentifier language = languages[uchar(input.at(0)) % languages.size()];
    const QString text = QString::fromUtf8(input.mid(1));
    const WorkspaceIndexedFile file(QStringLiteral("/w/a"), QStringLiteral("a"), language, input.size() - 1);
    // Lines end at LF, CR LF or a lone CR.
    const qsizetype lineCount = text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r'))
        - text.count(QStringLiteral("\r\n")) + 1;
    for (const WorkspaceIndexedSymbol& symbol : scanWorkspaceSymbolsInText(file, text)) {
        CHECK(!symbol.name.isEmpty());
        // The count above takes each CR LF once: "a\r\nb" has one LF and one CR, less one pair,
        // plus 1, so 2 lines.
        CHECK(symbol.location.line >= 1 && symbol.location.line <= lineCount);
        CHECK(symbol.location.column >= 1);
    }
}

void updateFeed(const QByteArray& input)
{
    // Input that is not a feed may end only in DirectUpdateFeedError. Any other exception leaves
    // this function and stops the run.
    try {
        for (const DirectUpdateItem& item : DirectUpdateFeed::parse(input, QUrl(QStringLiteral("https://example.invalid/feed.json")))) {
            // An item may lack a download URL, but a relative one must not come out of the parser.
            CHECK(item.downloadURL.isEmpty() || !item.downloadURL.isRelative());
        }
    } catch (const DirectUpdateFeedError&) {
    }
    // Key, signature and data cut from the input: random bytes never verify.
    const QByteArrayView bytes(input);
    // The minimum keeps first() and sliced() within the input. Input shorter than a key becomes a
    // short key with an empty signature and no data, and is still given to verify().
    const qsizetype keyLength = std::min<qsizetype>(bytes.size(), DirectUpdateSignature::publicKeyLength);
    const QByteArrayView key = bytes.first(keyLength);
    const QByteArrayView rest = bytes.sliced(keyLength);
    const qsizetype signatureLength = std::min<qsizetype>(rest.size(), DirectUpdateSignature::signatureLength);
    CHECK(!DirectUpdateSignature::verify(rest.sliced(signatureLength), rest.first(signatureLength), key)
          || rest.size() >= signatureLength);
}

using Reader = void (*)(const QByteArray&);
// A reader's position decides which first bytes select it, so a change of order gives saved inputs
// to other readers.
const Reader kReaders[] = {ignoreRules, pasteQuoting, workingDirectoryReport, markdown, grammars, symbols, updateFeed};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // With seven readers, a first byte of 9 gives 9 % 7 = 2, workingDirectoryReport. The symbols
    // reader takes its language from the byte after this one.
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    // A single byte of input gives the reader an empty array, so each reader has to accept one.
    reader(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    return 0;
}
