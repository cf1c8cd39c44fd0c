/*
 * Judges a single text change and says whether the typed character should ask for completions.
 * Rejections come first: plain text, replaced text, anything but one character, and white space.
 * Letters, numbers, "_" and "$" are then accepted without regard to the language, and only what
 * remains is looked up in the language's punctuation set.
 */
#include "EditorEngine/CompletionTriggerPolicy.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace kestrova {

namespace {

// Each entry is one UTF-16 unit, so a character that needs a surrogate pair cannot be listed this
// way.
QSet<QString> characterSet(std::initializer_list<char16_t> characters)
{
    QSet<QString> set;
    for (const char16_t character : characters) {
        set.insert(QString(QChar(character)));
    }
    return set;
}

bool isSingleCharacter(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    // The text is one character when the first boundary after the start is its end. "e" with a
    // combining accent has its boundary at 2 and size 2, so it passes; "ab" has its boundary at 1
    // and fails.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    return graphemes.toNextBoundary() == text.size();
}

// The text must not be empty, which trigger() ensures by calling isSingleCharacter() first. A
// surrogate pair is joined so that letters outside the basic plane are classified as letters.
char32_t firstCodePoint(const QString& text)
{
    const QChar first = text.front();
    if (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text[1]);
    }
    return first.unicode();
}

} // namespace

std::optional<CompletionTrigger> CompletionTriggerPolicy::trigger(const TextChange& change,
                                                                  EditorLanguageIdentifier language)
{
    if (language == EditorLanguageIdentifier::plaintext || !change.replacedText.isEmpty()
        || !isSingleCharacter(change.insertedText)) {
        return std::nullopt;
    }
    const QString& character = change.insertedText;
    const char32_t codePoint = firstCodePoint(character);
    // This also stops "\r\n", which counts as one grapheme but begins with a white-space code
    // point.
    if (QChar::isSpace(codePoint)) {
        return std::nullopt;
    }
    const CompletionTrigger trigger{CompletionTriggerKind::triggerCharacter, character};
    if (QChar::isLetterOrNumber(codePoint) || character == u"_"_qs || character == u"$"_qs) {
        return trigger;
    }
    if (triggerCharacters(language).contains(editor::canonicalText(character))) {
        return trigger;
    }
    return std::nullopt;
}

QSet<QString> CompletionTriggerPolicy::triggerCharacters(EditorLanguageIdentifier language)
{
    switch (language) {
    case EditorLanguageIdentifier::markdown:
    case EditorLanguageIdentifier::shell:
        return characterSet({u'/', u'$', u'`'});
    case EditorLanguageIdentifier::json:
        return characterSet({u'"', u':'});
    case EditorLanguageIdentifier::css:
        return characterSet({u'.', u'#', u':', u'-'});
    case EditorLanguageIdentifier::html:
        return characterSet({u'<', u'/', u'"', u'\'', u' '});
    case EditorLanguageIdentifier::plaintext:
        return {};
    case EditorLanguageIdentifier::javascript:
    case EditorLanguageIdentifier::javascriptReact:
    case EditorLanguageIdentifier::typescript:
    case EditorLanguageIdentifier::typescriptReact:
    case EditorLanguageIdentifier::python:
    case EditorLanguageIdentifier::kotlin:
    case EditorLanguageIdentifier::java:
    case EditorLanguageIdentifier::c:
    case EditorLanguageIdentifier::cpp:
    case EditorLanguageIdentifier::csharp:
    case EditorLanguageIdentifier::swift:
        // With no default label, a compiler that checks enum switches can report a newly added
        // language; unhandled, it would get the set below.
        break;
    }
    return characterSet({u'.', u'(', u'<', u'"', u'\'', u'/', u':', u'@'});
}

} // namespace kestrova
