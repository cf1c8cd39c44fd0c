/*
 * Checks that colouring code through tokens kept by line text gives the colours a full tokenizing
 * pass gives, and that the store of those tokens stays bounded. The first test edits a text at
 * random and colours it after each edit on two paths: through the cache with a counting provider,
 * and without a cache through the standard tokenizer. The colours must agree, while the count
 * shows how little was tokenized again. The second test drives the store directly, at its limits
 * for line length and line count.
 */
#include "EditorUI/BasicEditorVisibleSyntaxColoring.h"
#include "EditorUI/EditorTheme.h"
#include "EditorUI/EditorThemeMode.h"

#include "EditorEngine/RegexFallbackSyntaxProvider.h"
#include "EditorEngine/RegexSyntaxRegistry.h"
#include "EditorEngine/SyntaxTokenProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace kestrova;

namespace {

// The standard grammars, counting the lines they are asked to tokenize.
class CountingRegexProvider final : public SyntaxTokenProvider {
public:
    // Mutable because tokens() is const and still has to count.
    mutable qint64 linesTokenized = 0;

    bool supports(const QString& languageID) const override { return m_regex.supports(languageID); }
    QList<EditorSyntaxToken> tokens(const TextBuffer& buffer, const SyntaxTokenRequest& request) const override
    {
        linesTokenized += request.lineRange ? request.lineRange->upperBound - request.lineRange->lowerBound + 1
                                            : buffer.lineCount();
        return m_regex.tokens(buffer, request);
    }

private:
    RegexFallbackSyntaxProvider m_regex{RegexSyntaxRegistry::standard(),
                                        RegexFallbackSyntaxProvider::defaultMaxHighlightedLineUTF16Length};
};

// Holds just the parts of a format range that the comparison is about, so a difference in another
// format property does not fail the test.
struct Coloured {
    int start;
    int length;
    QColor colour;
    bool operator==(const Coloured&) const = default;
};

QList<Coloured> coloured(const QList<QTextLayout::FormatRange>& ranges)
{
    QList<Coloured> result;
    for (const QTextLayout::FormatRange& range : ranges) {
        result.append({range.start, range.length, range.format.foreground().color()});
    }
    return result;
}

BasicEditorSyntaxColoringRequest requestFor(const TextBuffer& buffer, qint64 revision)
{
    const qint64 last = buffer.lineCount();
    return BasicEditorSyntaxColoringRequest{QStringLiteral("cpp"), revision, {1, last}, buffer.utf16Length(),
                                            basicEditorCharacterRange(1, last, buffer, buffer.utf16Length())};
}

} // namespace

// Random edits, each followed by what the text view does (the range store emptied, a new revision,
// the lines coloured again): the colours from tokens kept per line equal those of tokenizing every
// line afresh, and only lines whose text is new are tokenized.
TEST(BasicEditorLineTokenCacheTest, LinesKeptByTheirTextColourAsTokenizingAfresh)
{
    // The test keeps its own pointer to the provider so that it can read the count after the
    // pipeline has taken one too.
    auto provider = std::make_shared<CountingRegexProvider>();
    const EditorSyntaxTokenizer tokenizer(SyntaxTokenPipeline({provider}), true);
    const EditorSyntaxTokenizer fresh = EditorSyntaxTokenizer::standard();
    const std::unique_ptr<EditorTheme> theme = kestrova::theme(EditorThemeMode::dark, ShellColorScheme::dark);
    QString text;
    for (int line = 0; line < 40; ++line) {
        // The number stands in each line three times, so the 40 lines all differ and none can
        // borrow another's tokens in the first pass.
        text += QStringLiteral("int value_%1 = compute(%1, \"label\"); // note %1\n").arg(line);
    }
    BasicEditorSyntaxTokenCache cache;
    const QStringList pieces{QStringLiteral("return "), QStringLiteral("\n"), QStringLiteral("\"s\""), QStringLiteral("// c"),
                             QStringLiteral("x"), QStringLiteral("\U0001F600"), QStringLiteral("")};
    const TextBuffer first(text);
    basicEditorSyntaxFormatRanges(&cache, tokenizer, first, requestFor(first, -1), *theme);
    EXPECT_EQ(provider->linesTokenized, 40);
    std::mt19937 random(11);
    for (int step = 0; step < 120; ++step) {
        SCOPED_TRACE(step);
        const qsizetype location = qsizetype(random() % quint32(text.size() + 1));
        // Removes 0 to 8 units and never runs past the end: 3 units before the end the choice is 0
        // to 3, and at the very end it is 0.
        const qsizetype length = qsizetype(random() % quint32(std::min<qsizetype>(text.size() - location, 8) + 1));
        text.replace(location, length, pieces[random() % pieces.size()]);
        const TextBuffer buffer(text);
        // The tokens kept by line text must survive this call, or the limit of 4 lines below could
        // not hold.
        cache.removeAll();
        const qint64 before = provider->linesTokenized;
        const auto kept = coloured(basicEditorSyntaxFormatRanges(&cache, tokenizer, buffer, requestFor(buffer, step), *theme));
        ASSERT_EQ(kept, coloured(basicEditorSyntaxFormatRanges(nullptr, fresh, buffer, requestFor(buffer, step), *theme)));
        // An edit changes at most the lines it touches (a line break splits one into two).
        EXPECT_LE(provider->linesTokenized - before, 4);
    }
    // Lines of earlier texts stay in the store beside the current ones, so it grows past the 40 it
    // began with.
    EXPECT_GT(cache.lineCount(), 40);
}

TEST(BasicEditorLineTokenCacheTest, LongLinesAreNotKeptAndTheStoreIsBounded)
{
    BasicEditorSyntaxTokenCache cache;
    const QString longLine(BasicEditorSyntaxTokenCache::kMaximumLineLength + 1, QLatin1Char('a'));
    cache.storeLineTokens(QStringLiteral("cpp"), longLine, {});
    EXPECT_EQ(cache.lineTokens(QStringLiteral("cpp"), longLine), nullptr);
    for (qsizetype line = 0; line < BasicEditorSyntaxTokenCache::kMaximumLineCount; ++line) {
        cache.storeLineTokens(QStringLiteral("cpp"), QString::number(line), {});
    }
    EXPECT_EQ(cache.lineCount(), BasicEditorSyntaxTokenCache::kMaximumLineCount);
    EXPECT_NE(cache.lineTokens(QStringLiteral("cpp"), QStringLiteral("7")), nullptr);
    // The same text in another language is another line.
    EXPECT_EQ(cache.lineTokens(QStringLiteral("c"), QStringLiteral("7")), nullptr);
    // A new line arriving at a full store empties it first, which leaves the new line alone in it.
    cache.storeLineTokens(QStringLiteral("cpp"), QStringLiteral("one more"), {});
    EXPECT_EQ(cache.lineCount(), 1);
}
