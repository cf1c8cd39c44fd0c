/*
 * Pins down when typed text opens completion. One inserted character is tested against every
 * editor language: punctuation must be in that language's trigger set, while letters, digits, "_"
 * and "$" trigger wherever the language is not plain text. White space, longer insertions,
 * deletions and replacements are refused whatever the language. Two small helpers build the change
 * that stands for a keystroke, so the tables only name the characters.
 */
#include "CompletionTestSupport.h"

#include "EditorEngine/CompletionTriggerPolicy.h"

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

using Language = EditorLanguageIdentifier;

TextChange typed(const QString& inserted, const QString& replaced = QString())
{
    return TextChange(EditorRange(1, 3, 1, 3 + replaced.size()), replaced, inserted, 10, 10 + inserted.size() - replaced.size());
}

std::optional<CompletionTrigger> triggerFor(const QString& inserted, Language language)
{
    return CompletionTriggerPolicy::trigger(typed(inserted), language);
}

} // namespace

TEST(CompletionTriggerPolicyTest, PunctuationTriggersPerLanguage)
{
    struct Case {
        QString character;
        QList<Language> triggering;
    };
    const QList<Language> programming = {Language::javascript, Language::javascriptReact, Language::typescript,
                                         Language::typescriptReact, Language::python, Language::kotlin,
                                         Language::java, Language::c, Language::cpp, Language::csharp,
                                         Language::swift};
    // A language missing from a row must give no trigger, so each row checks the refusals as well.
    // The ";" row lists none and expects silence everywhere.
    const Case cases[] = {
        {u"."_qs, programming + QList<Language>{Language::css}},
        {u"-"_qs, {Language::css}},
        {u"@"_qs, programming},
        {u"`"_qs, {Language::markdown, Language::shell}},
        // A character canonically equivalent to the backtick counts as one.
        {u"\u1fef"_qs, {Language::markdown, Language::shell}},
        {u"/"_qs, programming + QList<Language>{Language::markdown, Language::shell, Language::html}},
        {u"\""_qs, programming + QList<Language>{Language::json, Language::html}},
        {u":"_qs, programming + QList<Language>{Language::json, Language::css}},
        {u"#"_qs, {Language::css}},
        {u"<"_qs, programming + QList<Language>{Language::html}},
        {u"("_qs, programming},
        {u"'"_qs, programming + QList<Language>{Language::html}},
        {u";"_qs, {}},
    };
    for (const Case& c : cases) {
        // Going through the full list of identifiers means that a newly added language fails here
        // as soon as it triggers on a character whose row does not name it.
        for (const Language language : allEditorLanguageIdentifiers()) {
            SCOPED_TRACE(c.character.toStdString() + " in " + rawValue(language).toStdString());
            const std::optional<CompletionTrigger> trigger = triggerFor(c.character, language);
            if (c.triggering.contains(language)) {
                EXPECT_EQ(trigger, (CompletionTrigger{CompletionTriggerKind::triggerCharacter, c.character}));
            } else {
                EXPECT_EQ(trigger, std::nullopt);
            }
        }
    }
}

TEST(CompletionTriggerPolicyTest, IdentifierCharactersTriggerEverywhereButPlainText)
{
    // Letters and digits of any script, one user-perceived character each, and "_" and "$".
    const QString characters[] = {u"x"_qs, u"Z"_qs, u"7"_qs, u"_"_qs, u"$"_qs, u"\u00e9"_qs, u"e\u0301"_qs,
                                  u"\u0416"_qs, u"\u0663"_qs, u"\U0001D400"_qs};
    // The decomposed accented letter and the last character take two UTF-16 units each, so
    // counting units instead of characters would refuse them as longer insertions.
    for (const QString& character : characters) {
        for (const Language language : allEditorLanguageIdentifiers()) {
            SCOPED_TRACE(character.toStdString() + " in " + rawValue(language).toStdString());
            const std::optional<CompletionTrigger> trigger = triggerFor(character, language);
            if (language == Language::plaintext) {
                EXPECT_EQ(trigger, std::nullopt);
            } else {
                // Identifier characters report the same trigger kind as punctuation, together with
                // the character itself.
                EXPECT_EQ(trigger, (CompletionTrigger{CompletionTriggerKind::triggerCharacter, character}));
            }
        }
    }
}

TEST(CompletionTriggerPolicyTest, OnlySingleNonSpaceInsertionsTrigger)
{
    for (const Language language : allEditorLanguageIdentifiers()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        // White space is refused before the language's set is consulted (HTML lists the space).
        for (const QString& space : {u" "_qs, u"\t"_qs, u"\n"_qs, u"\r\n"_qs, u"\u00a0"_qs, u"\u3000"_qs}) {
            EXPECT_EQ(triggerFor(space, language), std::nullopt);
        }
        EXPECT_EQ(triggerFor(u"ab"_qs, language), std::nullopt);   // a paste
        EXPECT_EQ(triggerFor(u"()"_qs, language), std::nullopt);   // an auto-inserted pair
        EXPECT_EQ(triggerFor(QString(), language), std::nullopt);  // a deletion
        EXPECT_EQ(triggerFor(u"\U0001F600"_qs, language), std::nullopt);  // neither letter nor trigger
        // Typing over a selection replaces text.
        EXPECT_EQ(CompletionTriggerPolicy::trigger(typed(u"x"_qs, u"old"_qs), language), std::nullopt);
        // The dot opens completion in many of these languages when simply inserted; here the
        // replaced "o" alone makes it refused.
        EXPECT_EQ(CompletionTriggerPolicy::trigger(typed(u"."_qs, u"o"_qs), language), std::nullopt);
    }
}

TEST(CompletionTriggerPolicyTest, TriggerCharacterSets)
{
    // The macros split their arguments at commas that stand in braces but not at those in
    // parentheses, so the sets are built through a call.
    const auto set = [](std::initializer_list<QString> characters) { return QSet<QString>(characters); };
    EXPECT_EQ(CompletionTriggerPolicy::triggerCharacters(Language::plaintext), QSet<QString>());
    EXPECT_EQ(CompletionTriggerPolicy::triggerCharacters(Language::html),
              set({u"<"_qs, u"/"_qs, u"\""_qs, u"'"_qs, u" "_qs}));
    EXPECT_EQ(CompletionTriggerPolicy::triggerCharacters(Language::json), set({u"\""_qs, u":"_qs}));
    // The same eight characters as in the rows above that include the programming languages.
    EXPECT_EQ(CompletionTriggerPolicy::triggerCharacters(Language::swift),
              set({u"."_qs, u"("_qs, u"<"_qs, u"\""_qs, u"'"_qs, u"/"_qs, u":"_qs, u"@"_qs}));
    EXPECT_EQ(CompletionTriggerPolicy(), CompletionTriggerPolicy());
}
