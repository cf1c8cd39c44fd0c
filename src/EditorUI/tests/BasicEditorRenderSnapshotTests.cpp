/*
 * Checks how an editor's text, folds and gutter marks become a render snapshot: which lines are
 * visible, how wide the gutter is and what marks each line carries in drawing order. The helpers
 * build a coordinator over generated text, the tests change it through its own setters, and a
 * builder then reads it into a snapshot. A snapshot is a picture of one moment, so each change
 * must be made before the snapshot that should show it. Two further tests cover the cache that
 * reuses snapshots and the bridge that passes scroll offsets to an observer.
 */
#include "EditorUI/BasicEditorRenderSnapshot.h"
#include "EditorUI/EditorCoordinator.h"

#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

// The name is also the tail of the document id, so a different name gives a different document
// identity, which the cache test relies on when it replaces the document.
EditorDocumentDescriptor descriptor(const QString& name = QStringLiteral("main.ts"))
{
    return EditorDocumentDescriptor(EditorDocumentID(QStringLiteral("file:///demo/") + name), name,
                                    EditorLanguageIdentifier::typescript);
}

std::unique_ptr<EditorCoordinator> coordinatorWith(const QString& text)
{
    return std::make_unique<EditorCoordinator>(text, descriptor(), EditorThemeMode::dark, true,
                                               EditorCoordinator::HostCommandHandler());
}

// Lines are joined without a trailing break, so the text has exactly count lines; a final break
// would add an empty one and shift the line counts the tests expect.
QString numberedLines(int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line) {
        lines.append(QStringLiteral("line %1").arg(line));
    }
    return lines.join(QLatin1Char('\n'));
}

// Lines 1-9 plain, a block from line 10 to line 20, then one more line.
QString textWithBlockAtLine10()
{
    QStringList lines;
    for (int line = 1; line <= 9; ++line) {
        lines.append(QStringLiteral("x%1").arg(line));
    }
    lines.append(QStringLiteral("function f() {"));
    for (int line = 11; line <= 19; ++line) {
        lines.append(QStringLiteral("  y%1").arg(line));
    }
    lines.append(QStringLiteral("}"));
    lines.append(QStringLiteral("tail"));
    return lines.join(QLatin1Char('\n'));
}

// Returns the same items whatever buffer, state or line range it is asked about, so a test decides
// exactly which marks exist and in what order they arrive.
class FixedContributor final : public GutterContributor {
public:
    FixedContributor(QString id, qint64 priority, QList<GutterItem> items)
        : m_id(std::move(id))
        , m_priority(priority)
        , m_items(std::move(items))
    {
    }
    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    QList<GutterItem> items(const TextBuffer&, const FileEditorState&, const EditorLineRange&) const override
    {
        return m_items;
    }

private:
    QString m_id;
    qint64 m_priority;
    QList<GutterItem> m_items;
};

// Every mark goes in the same lane, so a difference in order between marks on one line can only
// come from priority, id or contributor order.
GutterItem mark(const QString& id, qint64 line, qint64 priority)
{
    return GutterItem(id, line, EditorGutterLane::glyphMargin, GutterItem::Kind::custom(id), priority, std::nullopt);
}

// Keeps the order of the list, so comparing the result checks drawing order as well as membership.
QStringList ids(const QList<GutterItem>& items)
{
    QStringList result;
    for (const GutterItem& item : items) {
        result.append(item.id);
    }
    return result;
}

// Fold marks are told apart from contributed ones by their id prefix, so a test contributor must
// not use ids starting with it.
QStringList foldIDs(const BasicEditorRenderSnapshot& snapshot)
{
    QStringList result;
    for (const QList<GutterItem>& items : snapshot.itemsByLine) {
        for (const GutterItem& item : items) {
            if (item.id.startsWith(QStringLiteral("fold-"))) {
                result.append(item.id);
            }
        }
    }
    return result;
}

} // namespace

TEST(BasicEditorRenderSnapshotTest, EmptyDocumentLaysOutOneLine)
{
    const auto coordinator = coordinatorWith(QString());
    const BasicEditorRenderSnapshot snapshot = BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinator);
    EXPECT_EQ(snapshot.renderedLineCount, 1);
    // Empty text still counts as one line, numbered 1, so the line range is 1 to 1 and not empty.
    EXPECT_EQ(snapshot.visibleLineNumbers.toList(), QList<qint64>{1});
    EXPECT_EQ(snapshot.lineRange, EditorLineRange(1, 1));
    EXPECT_EQ(snapshot.gutterWidth, 75);
    EXPECT_TRUE(snapshot.itemsByLine.isEmpty());
}

TEST(BasicEditorRenderSnapshotTest, MetricsFollowLineCountsAndLengths)
{
    // Up to two digits share the width 75, and each further digit adds 7.5: 100 has three digits
    // and gives 82.5, while 99999 has five and gives 75 + 3 * 7.5 = 97.5. Zero lines get the
    // minimum too.
    const struct {
        qint64 lines;
        double width;
    } gutterCases[] = {{0, 75}, {1, 75}, {99, 75}, {100, 82.5}, {999, 82.5}, {1000, 90}, {9999, 90}, {99999, 97.5}};
    for (const auto& row : gutterCases) {
        EXPECT_EQ(basicEditorGutterWidth(row.lines), row.width) << row.lines;
    }
    // The coordinator is a temporary that lives until the end of the full expression, so the
    // snapshot is built and its width read before it is destroyed.
    EXPECT_EQ(BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinatorWith(numberedLines(100))).gutterWidth,
              82.5);
    EXPECT_EQ(BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinatorWith(numberedLines(99))).gutterWidth, 75);

}

TEST(BasicEditorRenderSnapshotTest, FoldedRangeHidesItsBodyAndMarksItsStart)
{
    const auto coordinator = coordinatorWith(textWithBlockAtLine10());
    coordinator->toggleFold(10);
    coordinator->toggleFold(3); // starts no range: hides nothing
    const BasicEditorRenderSnapshot snapshot = BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinator);

    QList<qint64> expectedVisible;
    for (qint64 line = 1; line <= 21; ++line) {
        if (line < 11 || line > 20) {
            expectedVisible.append(line);
        }
    }
    EXPECT_FALSE(snapshot.visibleLineNumbers.isAll());
    EXPECT_EQ(snapshot.visibleLineNumbers.toList(), expectedVisible);
    ASSERT_TRUE(snapshot.itemsByLine.contains(10));
    const GutterItem& fold = snapshot.itemsByLine[10].first();
    EXPECT_EQ(fold.id, QStringLiteral("fold-10"));
    EXPECT_EQ(fold.lane, EditorGutterLane::folding);
    EXPECT_EQ(fold.kind, GutterItem::Kind::foldIndicator(true));
    EXPECT_EQ(fold.tooltip, QStringLiteral("Unfold"));
    EXPECT_FALSE(snapshot.itemsByLine.contains(3));

    // A second toggle of the same line undoes the first: all 21 lines return, and the mark stays
    // but now offers to fold.
    coordinator->toggleFold(10);
    const BasicEditorRenderSnapshot unfolded = BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinator);
    EXPECT_EQ(unfolded.visibleLineNumbers.size(), 21);
    EXPECT_EQ(unfolded.itemsByLine[10].first().tooltip, QStringLiteral("Fold"));
}

TEST(BasicEditorRenderSnapshotTest, LargeDocumentHasNoFoldsEvenWithFoldedStarts)
{
    QString text = QStringLiteral("function f() {\n");
    text += numberedLines(20'001);
    text += QStringLiteral("\n}");
    const auto coordinator = coordinatorWith(text);
    coordinator->toggleFold(1);
    const BasicEditorRenderSnapshot snapshot = BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinator);
    EXPECT_TRUE(snapshot.foldingRanges.isEmpty());
    EXPECT_TRUE(foldIDs(snapshot).isEmpty());
    EXPECT_EQ(snapshot.visibleLineNumbers.size(), snapshot.renderedLineCount);
    // Held as a count, not a list of 20,003 numbers.
    EXPECT_TRUE(snapshot.visibleLineNumbers.isAll());
    // The opening line, 20,001 numbered lines and the closing brace make 20,003. That is five
    // digits, hence the gutter width of 97.5.
    EXPECT_EQ(snapshot.renderedLineCount, 20'003);
    EXPECT_EQ(snapshot.gutterWidth, 97.5);
}

TEST(BasicEditorRenderSnapshotTest, GutterItemsAreOrderedForDrawing)
{
    // Contributor "b" comes first, but ids order equal priorities once fold marks are merged in.
    const QString smallText = textWithBlockAtLine10();
    QString largeText = smallText + QLatin1Char('\n') + numberedLines(20'001);
    for (const bool large : {false, true}) {
        const auto coordinator = coordinatorWith(large ? largeText : smallText);
        // "high" must lead by priority although its contributor is listed second; "zeta" and
        // "alpha" tie at 50, so their order shows which tie rule applied.
        coordinator->setGutterContributors({
            std::make_shared<FixedContributor>(QStringLiteral("b"), 50,
                                               QList<GutterItem>{mark(QStringLiteral("zeta"), 2, 50)}),
            std::make_shared<FixedContributor>(QStringLiteral("a"), 100,
                                               QList<GutterItem>{mark(QStringLiteral("high"), 2, 100),
                                                                 mark(QStringLiteral("alpha"), 2, 50)}),
        });
        const BasicEditorRenderSnapshot snapshot = BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(*coordinator);
        // The large text gets no fold marks, so tied items keep contributor order and "zeta" from
        // "b" stays ahead of "alpha" from "a".
        if (large) {
            EXPECT_EQ(ids(snapshot.itemsByLine[2]), (QStringList{"high", "zeta", "alpha"}));
        } else {
            EXPECT_EQ(ids(snapshot.itemsByLine[2]), (QStringList{"high", "alpha", "zeta"}));
            EXPECT_EQ(foldIDs(snapshot), QStringList{"fold-10"});
        }
    }

    // Fold marks only for ranges starting within the asked lines.
    const auto coordinator = coordinatorWith(textWithBlockAtLine10());
    const QList<FoldingRange> ranges{FoldingRange(10, 20, FoldingRange::Kind::braces)};
    EXPECT_TRUE(BasicEditorRenderSnapshotBuilder::gutterItems(*coordinator, EditorLineRange(11, 21), ranges, true)
                    .isEmpty());
    EXPECT_EQ(ids(BasicEditorRenderSnapshotBuilder::gutterItems(*coordinator, EditorLineRange(1, 10), ranges, true)),
              QStringList{"fold-10"});
}

TEST(BasicEditorRenderSnapshotTest, CacheRecomputesOnlyWhenTheKeyChanges)
{
    const auto coordinator = coordinatorWith(textWithBlockAtLine10());
    BasicEditorRenderSnapshotCache cache;
    int builds = 0;
    // Wraps the real builder to count its runs; a count that stays put after a call means the
    // cache answered from its stored snapshot.
    const auto counting = [&builds](const EditorCoordinator& source) {
        ++builds;
        return BasicEditorRenderSnapshotBuilder::makeRenderSnapshot(source);
    };

    EXPECT_EQ(cache.snapshot(*coordinator, counting).renderedLineCount, 21);
    cache.snapshot(*coordinator, counting);
    // Selection and scroll offset are not part of the key, so changing both must not cause a
    // rebuild.
    coordinator->setRequestedSelection(EditorSelection(1, 0));
    coordinator->updateScrollOffset(0, 40);
    cache.snapshot(*coordinator, counting);
    EXPECT_EQ(builds, 1);

    // Adds a character to the last line, so the count stays 21 and the rebuild shows that the key
    // follows the text itself, not just its number of lines.
    coordinator->setText(coordinator->text() + QStringLiteral("x"));
    EXPECT_EQ(cache.snapshot(*coordinator, counting).lineCount, 21);
    EXPECT_EQ(builds, 2);

    coordinator->toggleFold(10);
    // Of 21 lines, the fold hides the ten from 11 to 20, leaving 11.
    EXPECT_EQ(cache.snapshot(*coordinator, counting).visibleLineNumbers.size(), 11);
    EXPECT_EQ(builds, 3);

    coordinator->replaceDocument(QStringLiteral("one"), descriptor(QStringLiteral("other.ts")), std::nullopt);
    EXPECT_EQ(cache.snapshot(*coordinator, counting).renderedLineCount, 1);
    EXPECT_EQ(builds, 4);
    ASSERT_TRUE(cache.cachedKey.has_value());
    EXPECT_EQ(*cache.cachedKey, BasicEditorRenderSnapshotKey::of(*coordinator));
}

TEST(BasicEditorRenderSnapshotTest, ScrollBridgeReportsOnlyChangedOffsets)
{
    BasicEditorScrollBridge bridge;
    QList<double> heard;
    // Set before anyone observes, this offset is still heard, and only once, even though the same
    // value is set again afterwards.
    bridge.setVerticalOffset(30);
    bridge.observe([&heard](double offset) { heard.append(offset); });
    bridge.setVerticalOffset(30);
    bridge.setVerticalOffset(-5);
    // NaN compares unequal even to itself, so a plain inequality test would take it for a change.
    // Nothing is reported for it: the -5 before is heard as 0, and the next value heard is 72.
    bridge.setVerticalOffset(qQNaN());
    bridge.setVerticalOffset(72);
    EXPECT_EQ(heard, (QList<double>{30, 0, 72}));
    EXPECT_EQ(bridge.verticalOffset(), 72);

    bridge.stopObserving();
    bridge.setVerticalOffset(90);
    EXPECT_EQ(heard.size(), 3);
    EXPECT_FALSE(bridge.isObserved());
}
