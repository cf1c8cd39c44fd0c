/*
 * Checks how an editor session hands a key to its contributors and what it does with the answer.
 * The session keeps them sorted by descending priority and asks in turn; the first that does not
 * ignore the key ends the search, and its transaction is returned and sets the session's mode.
 * Scripted contributors with fixed answers write their ids to a shared log, which shows both the
 * order and where the search stopped. The last test puts the vim contributor among the
 * placeholders.
 */
#include "TextTestSupport.h"

#include "EditorEngine/TextEditorSession.h"
#include "EditorEngine/VimContributor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

namespace {

using C = EditorCommand;

// Answers every key with a fixed result and notes in a shared log that it was asked.
class ScriptedContributor final : public EditorContributor {
public:
    ScriptedContributor(QString id, qint64 priority, EditorContributorResult result, std::shared_ptr<QStringList> log)
        : m_id(std::move(id))
        , m_priority(priority)
        , m_result(std::move(result))
        , m_log(std::move(log))
    {
    }

    QString id() const override { return m_id; }
    qint64 priority() const override { return m_priority; }
    // The key is not looked at. The context is kept so that a test can see the text, selection and
    // mode the session passed in.
    EditorContributorResult handle(const EditorKeyEvent&, const EditorContext& context) override
    {
        m_log->append(m_id);
        lastContext = context;
        return m_result;
    }

    EditorContext lastContext;

private:
    QString m_id;
    qint64 m_priority;
    EditorContributorResult m_result;
    // Shared by several contributors, so the order of its entries is the order in which the
    // session asked them.
    std::shared_ptr<QStringList> m_log;
};

const EditorKeyEvent kKey(u"x"_qs, {});

QStringList idsOf(const TextEditorSession& session)
{
    QStringList ids;
    for (const auto& contributor : session.contributors()) {
        ids.append(contributor->id());
    }
    return ids;
}

} // namespace

TEST(EditorContributorTest, PlaceholdersPassEveryKey)
{
    const PlainTextContributor plain;
    const MarkdownContributor markdown;
    const LSPContributor lsp;
    EXPECT_EQ(std::pair(plain.id(), plain.priority()), std::pair(u"plain-text"_qs, qint64(0)));
    EXPECT_EQ(std::pair(markdown.id(), markdown.priority()), std::pair(u"markdown"_qs, qint64(10)));
    EXPECT_EQ(std::pair(lsp.id(), lsp.priority()), std::pair(u"lsp"_qs, qint64(20)));
    EXPECT_EQ(MarkdownContributor(u"notes"_qs, 3).priority(), 3);

    for (const EditorMode mode : {EditorMode::insert, EditorMode::normal, EditorMode::visual}) {
        TextEditorSession session(mode, {std::make_shared<PlainTextContributor>(),
                                         std::make_shared<MarkdownContributor>(), std::make_shared<LSPContributor>()});
        // Keys that do something in vim's normal mode; without the vim contributor they must have
        // no effect in any of the modes.
        for (const QString& name : {u"escape"_qs, u"i"_qs, u"v"_qs, u"a"_qs}) {
            EXPECT_EQ(session.handle(EditorKeyEvent(name, {}), u"abc"_qs, EditorSelection(1, 0)),
                      EditorTransaction::empty());
            EXPECT_EQ(session.mode(), mode);
        }
    }
}

TEST(EditorContributorTest, ContributorsAreAskedByPriorityThenInOrderGiven)
{
    const auto log = std::make_shared<QStringList>();
    const auto ignoring = [&](const QString& id, qint64 priority) {
        return std::make_shared<ScriptedContributor>(id, priority, EditorContributorResult::ignored(), log);
    };
    // Ties keep the order given and the null entry is dropped: the two with priority 5 stay as
    // "vim", "second five", between 10 and 0.
    TextEditorSession session(EditorMode::normal, {ignoring(u"plain"_qs, 0), ignoring(u"vim"_qs, 5),
                                                   ignoring(u"markdown"_qs, 10), nullptr,
                                                   ignoring(u"second five"_qs, 5)});
    EXPECT_EQ(idsOf(session), (QStringList{u"markdown"_qs, u"vim"_qs, u"second five"_qs, u"plain"_qs}));

    // A later registration with an equal priority goes behind the fives already there, yet still
    // ahead of "plain" at 0.
    session.registerContributor(ignoring(u"third five"_qs, 5));
    session.registerContributor(ignoring(u"top"_qs, 30));
    session.registerContributor(nullptr);
    const QStringList expected{u"top"_qs,         u"markdown"_qs, u"vim"_qs, u"second five"_qs,
                               u"third five"_qs, u"plain"_qs};
    EXPECT_EQ(idsOf(session), expected);

    // Each contributor ignores the key, so all six are asked and the log must match the sorted
    // list.
    EXPECT_EQ(session.handle(kKey, u"abc"_qs, EditorSelection(1, 0)), EditorTransaction::empty());
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(session.mode(), EditorMode::normal);
}

// The first contributor that does not pass the key ends the search; its transaction sets the mode.
TEST(EditorContributorTest, FirstAnswerEndsTheSearch)
{
    const auto log = std::make_shared<QStringList>();
    const EditorTransaction modes({C::setMode(EditorMode::visual), C::moveSelection(EditorSelection(2, 0)),
                                   C::setMode(EditorMode::insert)});
    const auto swallowing =
        std::make_shared<ScriptedContributor>(u"swallow"_qs, 10, EditorContributorResult::handled(), log);
    const auto acting =
        std::make_shared<ScriptedContributor>(u"act"_qs, 5, EditorContributorResult::transaction(modes), log);
    const auto last = std::make_shared<ScriptedContributor>(
        u"last"_qs, 0, EditorContributorResult::transaction({C::setMode(EditorMode::visual)}), log);

    // Given in ascending priority, so the session has to reorder them before "swallow", at 10, can
    // come first.
    TextEditorSession swallowed(EditorMode::normal, {last, acting, swallowing});
    // A swallowed key gives the caller the same empty transaction as a key that nobody wanted;
    // only the log tells the two apart.
    EXPECT_EQ(swallowed.handle(kKey, u"abc"_qs, EditorSelection(1, 0)), EditorTransaction::empty());
    EXPECT_EQ(*log, QStringList{u"swallow"_qs});
    EXPECT_EQ(swallowed.mode(), EditorMode::normal);

    log->clear();
    TextEditorSession acted(EditorMode::normal, {last, acting});
    EXPECT_EQ(acted.handle(kKey, u"abc"_qs, EditorSelection(1, 2)), modes);
    EXPECT_EQ(*log, QStringList{u"act"_qs});
    // The contributor sees the mode from before its own transaction, although that transaction
    // ends in insert mode.
    EXPECT_EQ(acting->lastContext, EditorContext(u"abc"_qs, EditorSelection(1, 2), EditorMode::normal));
    EXPECT_EQ(acted.mode(), EditorMode::insert) << "the last setMode wins";

    // The next key sees the new mode.
    acted.handle(kKey, u"abc"_qs, EditorSelection(0, 0));
    EXPECT_EQ(acting->lastContext.mode, EditorMode::insert);

    // The mode is also taken over from a transaction that did not come from a key; one without a
    // setMode leaves it alone.
    acted.apply(EditorTransaction({C::setMode(EditorMode::normal), C::deleteLine()}));
    EXPECT_EQ(acted.mode(), EditorMode::normal);
    acted.apply(EditorTransaction({C::deleteLine()}));
    EXPECT_EQ(acted.mode(), EditorMode::normal);
}

TEST(EditorContributorTest, VimAmongThePlaceholders)
{
    const auto vim = std::make_shared<VimContributor>(5);
    TextEditorSession session(EditorMode::insert, {std::make_shared<PlainTextContributor>(), vim,
                                                   std::make_shared<MarkdownContributor>()});
    EXPECT_EQ(idsOf(session), (QStringList{u"markdown"_qs, u"vim"_qs, u"plain-text"_qs}));

    EXPECT_EQ(session.handle(EditorKeyEvent(u"x"_qs, {}), u"abc"_qs, EditorSelection(3, 0)),
              EditorTransaction::empty());
    EXPECT_EQ(session.mode(), EditorMode::insert);

    EXPECT_EQ(session.handle(EditorKeyEvent(u"escape"_qs, {}), u"abc"_qs, EditorSelection(3, 0)),
              EditorTransaction({C::setMode(EditorMode::normal)}));
    EXPECT_EQ(session.mode(), EditorMode::normal);

    // Empty again, but now because vim swallows the unknown key in normal mode instead of passing
    // it on.
    EXPECT_EQ(session.handle(EditorKeyEvent(u"x"_qs, {}), u"abc"_qs, EditorSelection(3, 0)),
              EditorTransaction::empty());
    // The caret is already behind the last of the 3 units, so it cannot step further and stays at
    // 3.
    EXPECT_EQ(session.handle(EditorKeyEvent(u"a"_qs, {}), u"abc"_qs, EditorSelection(3, 0)),
              EditorTransaction({C::moveSelection(EditorSelection(3, 0)), C::setMode(EditorMode::insert)}));
    EXPECT_EQ(session.mode(), EditorMode::insert);
}
