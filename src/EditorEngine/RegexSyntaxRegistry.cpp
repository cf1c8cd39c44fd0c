/*
 * Builds the regex colouring rules for the standard languages and hands them out by language
 * identifier. Code languages start from one set of common rules filled with their own words, while
 * JSON, CSS, HTML and Markdown spell out rule lists of their own. A registry copies each grammar
 * into a hash under its identifiers, and lookups read that hash. A second table tells how lines
 * write strings and comments; it is given out only for a grammar whose rules equal the standard
 * ones. The shared tables are function-local statics, built on first use.
 */
#include "EditorEngine/RegexSyntaxRegistry.h"

#include "EditorEngine/SyntaxLineScanner.h"

namespace kestrova {

namespace {

using K = EditorSyntaxTokenKind;

// A quoted string allowing backslash escapes, for each of the three quote characters.
QString doubleQuoted()
{
    // The escape branch takes the backslash and the character after it together, so the inner
    // quote in "a\"b" does not end the string. The class leaves out the backslash, so an escape
    // can be read in one way only and a failed match has no other readings to try. A string with
    // no closing quote does not match.
    return QStringLiteral(R"("(?:\\.|[^"\\])*")");
}

QString singleQuoted()
{
    return QStringLiteral(R"('(?:\\.|[^'\\])*')");
}

QString backtickQuoted()
{
    return QStringLiteral(R"(`(?:\\.|[^`\\])*`)");
}

// Whole numbers with an optional fraction, so 3.14 is one match. The closing \b refuses a number
// that runs into letters: in 12px a word character follows 12, and giving back the 2 leaves a
// digit there, so nothing matches.
QString numberPattern()
{
    return QStringLiteral(R"(\b-?\d+(?:\.\d+)?\b)");
}

// The group makes both \b apply to each word, so "in" is not found inside "int". An earlier,
// shorter word does no harm: on "async" the "as" branch fails at the closing \b and matching goes
// on to "async". The list must not be empty, or the pattern would match an empty string at every
// word edge.
QString wordAlternation(const QStringList& words)
{
    return QStringLiteral(R"(\b(?:)") + words.join(u'|') + QStringLiteral(R"()\b)");
}

// The apostrophe counts as a quote here, yet in C and C++ it may also stand inside a number such
// as 1'000. The flag tells those two languages from the others that share these settings.
SyntaxLineLexicon cFamilyLexicon(bool digitSeparators)
{
    SyntaxLineLexicon lexicon;
    lexicon.lineComments = {QStringLiteral("//")};
    lexicon.blockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    lexicon.quotes = QStringLiteral("\"'`");
    lexicon.digitSeparators = digitSeparators;
    return lexicon;
}

// Block comments stay empty, as neither Python nor the shells have a delimiter pair listed here.
// Python passes false for shellWords, both shell identifiers pass true.
SyntaxLineLexicon hashCommentLexicon(bool shellWords)
{
    SyntaxLineLexicon lexicon;
    lexicon.lineComments = {QStringLiteral("#")};
    lexicon.quotes = QStringLiteral("\"'`");
    lexicon.shellWords = shellWords;
    return lexicon;
}

// For languages that need nothing beyond the common rules; the caller supplies the whole comment
// pattern, not just its marker.
RegexSyntaxGrammar commonGrammar(const QStringList& languageIDs, const QStringList& keywords, const QStringList& types,
                                 const QString& lineComment)
{
    return RegexSyntaxGrammar(languageIDs, RegexSyntaxRegistry::commonRules(keywords, types, lineComment));
}

// The common rules with "//" line comments and "/* */" comments that close on the same line (the
// rules run line by line: a comment spanning lines is not found). C and C++ write long numbers with
// apostrophes between their digits.
RegexSyntaxGrammar cFamilyGrammar(const QStringList& languageIDs, const QStringList& keywords, const QStringList& types,
                                  bool digitSeparators = false)
{
    QList<RegexSyntaxRule> rules = RegexSyntaxRegistry::commonRules(keywords, types, QStringLiteral("//.*$"));
    rules.append(RegexSyntaxRule(QStringLiteral(R"(/\*.*?\*/)"), K::comment));
    if (digitSeparators) {
        // At least one apostrophe group is required, so plain numbers are left to the common
        // number rule. In 1'000'000 the first digit is followed by two groups of '000, and in
        // 0xFF'FF the class takes xFF before the group. Without this rule the common ones would
        // see the quoted string '000' in the middle of the first number.
        rules.append(RegexSyntaxRule(QStringLiteral(R"(\b\d[\dA-Fa-fxX]*(?:'[\dA-Fa-f]+)+\b)"), K::number));
    }
    return RegexSyntaxGrammar(languageIDs, rules);
}

QList<RegexSyntaxGrammar> makeDefaultGrammars()
{
    const QString hashComment = QStringLiteral("#.*$");
    QList<RegexSyntaxGrammar> grammars;

    // The four identifiers share one rule list, so a word added here colours in plain scripts and
    // typed ones alike.
    grammars.append(cFamilyGrammar(
        {u"javascript"_qs, u"javascriptreact"_qs, u"typescript"_qs, u"typescriptreact"_qs},
        {u"as"_qs,     u"async"_qs,  u"await"_qs,  u"break"_qs,      u"case"_qs,      u"catch"_qs,  u"class"_qs,
         u"const"_qs,  u"continue"_qs, u"default"_qs, u"do"_qs,      u"else"_qs,      u"export"_qs, u"extends"_qs,
         u"finally"_qs, u"for"_qs,   u"from"_qs,   u"function"_qs,   u"if"_qs,        u"import"_qs, u"in"_qs,
         u"instanceof"_qs, u"interface"_qs, u"let"_qs, u"new"_qs,     u"of"_qs,        u"return"_qs, u"switch"_qs,
         u"throw"_qs,  u"try"_qs,    u"type"_qs,   u"var"_qs,        u"while"_qs,     u"yield"_qs},
        {u"Array"_qs, u"Boolean"_qs, u"Date"_qs, u"Document"_qs, u"HTMLElement"_qs, u"HTMLDivElement"_qs, u"Map"_qs,
         u"Math"_qs, u"Number"_qs, u"Object"_qs, u"Promise"_qs, u"Record"_qs, u"Set"_qs, u"String"_qs, u"console"_qs,
         u"document"_qs, u"window"_qs}));

    grammars.append(cFamilyGrammar(
        {u"swift"_qs},
        {u"actor"_qs,  u"as"_qs,     u"associatedtype"_qs, u"await"_qs, u"break"_qs,   u"case"_qs,   u"catch"_qs,
         u"class"_qs,  u"continue"_qs, u"default"_qs,      u"defer"_qs, u"do"_qs,      u"else"_qs,   u"enum"_qs,
         u"extension"_qs, u"for"_qs, u"func"_qs,           u"guard"_qs, u"if"_qs,      u"import"_qs, u"in"_qs,
         u"init"_qs,   u"let"_qs,    u"private"_qs,        u"protocol"_qs, u"public"_qs, u"return"_qs, u"self"_qs,
         u"static"_qs, u"struct"_qs, u"switch"_qs,         u"throw"_qs, u"try"_qs,     u"var"_qs,    u"while"_qs},
        {u"Array"_qs, u"Bool"_qs, u"CGFloat"_qs, u"Dictionary"_qs, u"Double"_qs, u"Int"_qs, u"Set"_qs, u"String"_qs,
         u"URL"_qs, u"View"_qs}));

    grammars.append(commonGrammar(
        {u"python"_qs},
        {u"and"_qs,    u"as"_qs,     u"assert"_qs, u"async"_qs,  u"await"_qs,    u"break"_qs, u"class"_qs,
         u"continue"_qs, u"def"_qs,  u"del"_qs,    u"elif"_qs,   u"else"_qs,     u"except"_qs, u"False"_qs,
         u"finally"_qs, u"for"_qs,   u"from"_qs,   u"global"_qs, u"if"_qs,       u"import"_qs, u"in"_qs,
         u"is"_qs,     u"lambda"_qs, u"None"_qs,   u"nonlocal"_qs, u"not"_qs,    u"or"_qs,    u"pass"_qs,
         u"raise"_qs,  u"return"_qs, u"True"_qs,   u"try"_qs,    u"while"_qs,    u"with"_qs,  u"yield"_qs},
        {u"dict"_qs, u"enumerate"_qs, u"float"_qs, u"int"_qs, u"len"_qs, u"list"_qs, u"print"_qs, u"range"_qs,
         u"set"_qs, u"str"_qs, u"tuple"_qs},
        hashComment));

    grammars.append(cFamilyGrammar(
        {u"c"_qs, u"cpp"_qs},
        {u"auto"_qs,    u"break"_qs,  u"case"_qs,     u"class"_qs,    u"const"_qs,    u"continue"_qs, u"default"_qs,
         u"delete"_qs,  u"do"_qs,     u"else"_qs,     u"enum"_qs,     u"extern"_qs,   u"for"_qs,      u"if"_qs,
         u"inline"_qs,  u"namespace"_qs, u"new"_qs,   u"private"_qs,  u"protected"_qs, u"public"_qs,  u"return"_qs,
         u"sizeof"_qs,  u"static"_qs, u"struct"_qs,   u"switch"_qs,   u"template"_qs, u"typedef"_qs,  u"typename"_qs,
         u"union"_qs,   u"using"_qs,  u"virtual"_qs,  u"void"_qs,     u"volatile"_qs, u"while"_qs},
        {u"bool"_qs, u"char"_qs, u"double"_qs, u"false"_qs, u"float"_qs, u"int"_qs, u"long"_qs, u"nullptr"_qs,
         u"short"_qs, u"size_t"_qs, u"std"_qs, u"true"_qs},
        true));

    grammars.append(cFamilyGrammar(
        {u"csharp"_qs},
        {u"abstract"_qs, u"as"_qs,       u"async"_qs,    u"await"_qs,    u"base"_qs,    u"break"_qs,   u"case"_qs,
         u"catch"_qs,    u"class"_qs,    u"const"_qs,    u"continue"_qs, u"default"_qs, u"delegate"_qs, u"do"_qs,
         u"else"_qs,     u"enum"_qs,     u"event"_qs,    u"false"_qs,    u"finally"_qs, u"for"_qs,     u"foreach"_qs,
         u"if"_qs,       u"in"_qs,       u"interface"_qs, u"internal"_qs, u"is"_qs,     u"namespace"_qs, u"new"_qs,
         u"null"_qs,     u"override"_qs, u"private"_qs,  u"protected"_qs, u"public"_qs, u"readonly"_qs, u"return"_qs,
         u"static"_qs,   u"struct"_qs,   u"switch"_qs,   u"this"_qs,     u"throw"_qs,   u"true"_qs,    u"try"_qs,
         u"using"_qs,    u"var"_qs,      u"virtual"_qs,  u"void"_qs,     u"while"_qs},
        {u"bool"_qs, u"Console"_qs, u"DateTime"_qs, u"decimal"_qs, u"double"_qs, u"Guid"_qs, u"int"_qs, u"List"_qs,
         u"object"_qs, u"string"_qs, u"Task"_qs}));

    // JSON does not use the common rules, which would colour capitalised words and calls. On
    // "name": 1 the property rule matches the key with its colon, and the string rule matches the
    // key as well, so the two overlap there.
    grammars.append(RegexSyntaxGrammar(
        {u"json"_qs},
        {
            RegexSyntaxRule(QStringLiteral(R"("(?:\\.|[^"\\])*"\s*:)"), K::property),
            RegexSyntaxRule(doubleQuoted(), K::string),
            RegexSyntaxRule(QStringLiteral(R"(\b(?:true|false|null)\b)"), K::keyword),
            RegexSyntaxRule(numberPattern(), K::number),
        }));

    // In ".card {" the first rule matches .card, since no ";" or "}" comes before the brace. In
    // "color: #fff;" the look-behind for a colon and a space refuses #fff, which the hex colour
    // rule then matches. The property rule keeps the colon in a look-ahead, outside the token. The
    // keyword rule finds an element name opening a selector and colours group 1 only, so the
    // indentation is left out.
    grammars.append(RegexSyntaxGrammar(
        {u"css"_qs},
        {
            // A selector's id or class; not a colour or a file name in a declaration's value (after
            // ": ", or with ";" or "}" before any "{").
            RegexSyntaxRule(QStringLiteral(R"((?<!:)(?<!:\s)([#.][A-Za-z_][\w-]*)(?![^{]*[;}]))"), K::type),
            RegexSyntaxRule(QStringLiteral(R"(([A-Za-z-]+)(?=\s*:))"), K::property),
            RegexSyntaxRule(QStringLiteral(R"(#[0-9A-Fa-f]{3,8}\b)"), K::number),
            RegexSyntaxRule(QStringLiteral(R"(\b-?\d+(?:\.\d+)?(?:px|rem|em|vh|vw|%|s|ms)?\b)"), K::number),
            RegexSyntaxRule(doubleQuoted() + u'|' + singleQuoted(), K::string),
            RegexSyntaxRule(QStringLiteral(R"(^\s*([A-Za-z][\w-]*)\b(?=[^{]*\{))"), K::keyword,
                            RegexSyntaxRule::noOptions, 1),
            RegexSyntaxRule(QStringLiteral(R"(/\*.*?\*/)"), K::comment),
        }));

    // On <a href="x"> the rules give a as keyword, href as property and "x" as string. Tag and
    // attribute rules colour group 1, because their matches also take the "<" or "</" and the
    // space before the name. That space keeps the attribute rule from starting in the middle of a
    // name.
    grammars.append(RegexSyntaxGrammar(
        {u"html"_qs},
        {
            RegexSyntaxRule(QStringLiteral("<!--.*?-->"), K::comment),
            RegexSyntaxRule(QStringLiteral(R"(</?([A-Za-z][\w:-]*))"), K::keyword, RegexSyntaxRule::noOptions, 1),
            RegexSyntaxRule(QStringLiteral(R"(\s([A-Za-z_:][\w:.-]*)(?=\=))"), K::property,
                            RegexSyntaxRule::noOptions, 1),
            RegexSyntaxRule(doubleQuoted() + u'|' + singleQuoted(), K::string),
            RegexSyntaxRule(QStringLiteral(R"(<!DOCTYPE\s+html>)"), K::comment, RegexSyntaxRule::caseInsensitive),
        }));

    // Token kinds are borrowed here: bold text is coloured as a keyword, inline code as a string
    // and list markers as numbers. A heading needs white space after one to six "#", so "#tag" and
    // a run of seven do not match.
    grammars.append(RegexSyntaxGrammar(
        {u"markdown"_qs},
        {
            RegexSyntaxRule(QStringLiteral(R"(^#{1,6}\s.*$)"), K::heading),
            RegexSyntaxRule(QStringLiteral("`[^`]+`"), K::string),
            RegexSyntaxRule(QStringLiteral(R"(\*\*[^*]+\*\*)"), K::keyword),
            RegexSyntaxRule(QStringLiteral(R"(^\s*[-*+]\s)"), K::number),
            RegexSyntaxRule(QStringLiteral(R"(\[[^\]]+\]\([^)]+\))"), K::link),
        }));

    grammars.append(commonGrammar(
        {u"shellscript"_qs, u"shell"_qs},
        {u"case"_qs, u"do"_qs, u"done"_qs, u"elif"_qs, u"else"_qs, u"esac"_qs, u"fi"_qs, u"for"_qs, u"function"_qs,
         u"if"_qs, u"in"_qs, u"then"_qs, u"while"_qs},
        {u"cd"_qs, u"echo"_qs, u"export"_qs, u"mkdir"_qs, u"npm"_qs, u"pwd"_qs, u"rm"_qs, u"swift"_qs},
        hashComment));

    return grammars;
}

// How each standard grammar's lines write strings and comments, by language identifier.
QHash<QString, SyntaxLineLexicon> makeStandardLexicons()
{
    // Markdown has a grammar but no entry here, so standardSyntaxLineLexicon() answers null for
    // it. Each key added must also be an identifier of a standard grammar, or its entry can never
    // be returned.
    QHash<QString, SyntaxLineLexicon> lexicons;
    for (const QString& id : {u"javascript"_qs, u"javascriptreact"_qs, u"typescript"_qs, u"typescriptreact"_qs}) {
        // A fresh copy for each identifier; the script languages alone set regexLiterals.
        SyntaxLineLexicon script = cFamilyLexicon(false);
        script.regexLiterals = true;
        lexicons.insert(id, script);
    }
    lexicons.insert(u"swift"_qs, cFamilyLexicon(false));
    lexicons.insert(u"csharp"_qs, cFamilyLexicon(false));
    // C and C++ write long numbers with apostrophes between their digits.
    lexicons.insert(u"c"_qs, cFamilyLexicon(true));
    lexicons.insert(u"cpp"_qs, cFamilyLexicon(true));
    lexicons.insert(u"python"_qs, hashCommentLexicon(false));
    lexicons.insert(u"shellscript"_qs, hashCommentLexicon(true));
    lexicons.insert(u"shell"_qs, hashCommentLexicon(true));

    // Files with comments (.jsonc) are read with the JSON grammar too; plain JSON has none to find.
    SyntaxLineLexicon json;
    // The JSON grammar has no comment rule, so these markers are the only place where comments in
    // such files are described.
    json.lineComments = {QStringLiteral("//")};
    json.blockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    json.quotes = QStringLiteral("\"");
    lexicons.insert(u"json"_qs, json);

    // Style sheets with "//" comments (.scss, .less) are read with the CSS grammar too.
    SyntaxLineLexicon css;
    css.lineComments = {QStringLiteral("//")};
    css.blockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    css.quotes = QStringLiteral("\"'");
    css.styleURLs = true;
    lexicons.insert(u"css"_qs, css);

    SyntaxLineLexicon html;
    // HTML has no line comment, so lineComments stays empty.
    html.blockComments = {{QStringLiteral("<!--"), QStringLiteral("-->")}};
    html.quotes = QStringLiteral("\"'");
    html.markup = true;
    lexicons.insert(u"html"_qs, html);
    return lexicons;
}

} // namespace

// Gives the lexicon only while the grammar passed in still has the standard rules. A "python"
// grammar with one more keyword has a different first pattern, so the answer is null even though
// the identifier is known. The pointer leads into a static table that is not modified after it is
// built, so the caller does not own it and may keep it.
const SyntaxLineLexicon* standardSyntaxLineLexicon(const QString& languageID, const RegexSyntaxGrammar& grammar)
{
    static const QHash<QString, SyntaxLineLexicon> lexicons = makeStandardLexicons();
    const auto lexicon = lexicons.constFind(languageID);
    if (lexicon == lexicons.cend()) {
        return nullptr;
    }
    const RegexSyntaxGrammar* standard = RegexSyntaxRegistry::standard().findGrammar(languageID);
    // Only the rules are compared, in order and field by field; the grammar's list of identifiers
    // plays no part.
    return standard != nullptr && standard->rules == grammar.rules ? &*lexicon : nullptr;
}

RegexSyntaxRegistry::RegexSyntaxRegistry(const QList<RegexSyntaxGrammar>& grammars)
{
    for (const RegexSyntaxGrammar& grammar : grammars) {
        for (const QString& languageID : grammar.languageIDs) {
            // QHash::insert would overwrite an existing entry, so this check is what lets the
            // first grammar win. Given one grammar for c and cpp and a later one for cpp, cpp
            // keeps the first.
            if (!m_grammars.contains(languageID)) {
                m_grammars.insert(languageID, grammar);
            }
        }
    }
}

const QList<RegexSyntaxGrammar>& RegexSyntaxRegistry::defaultGrammars()
{
    // C++ initialises a local static once, even when several threads arrive together. The builder
    // runs inside that initialisation, so neither it nor commonRules() may call defaultGrammars()
    // or standard().
    static const QList<RegexSyntaxGrammar> grammars = makeDefaultGrammars();
    return grammars;
}

const RegexSyntaxRegistry& RegexSyntaxRegistry::standard()
{
    // Calling defaultGrammars() here makes sure the list is complete before the registry copies
    // from it, whatever the order in which other statics are set up.
    static const RegexSyntaxRegistry registry(defaultGrammars());
    return registry;
}

QList<RegexSyntaxRule> RegexSyntaxRegistry::commonRules(const QStringList& keywords, const QStringList& types,
                                                        const QString& lineComment)
{
    // Rules may match the same text: "if (" fits both the keyword and the call rule. The three
    // quote forms share one pattern so that the leftmost quote decides, and the apostrophe in
    // "it's" cannot open a string of its own. The call rule keeps the bracket in a look-ahead,
    // outside the token. List order is part of what standardSyntaxLineLexicon() compares.
    return {
        RegexSyntaxRule(wordAlternation(keywords), K::keyword),
        RegexSyntaxRule(wordAlternation(types), K::type),
        RegexSyntaxRule(QStringLiteral(R"(\b[A-Z][A-Za-z0-9_]*\b)"), K::type),
        RegexSyntaxRule(numberPattern(), K::number),
        RegexSyntaxRule(QStringLiteral(R"(\b([A-Za-z_$][\w$]*)(?=\s*\())"), K::function, RegexSyntaxRule::noOptions, 1),
        RegexSyntaxRule(doubleQuoted() + u'|' + singleQuoted() + u'|' + backtickQuoted(), K::string),
        RegexSyntaxRule(lineComment, K::comment),
    };
}

std::optional<RegexSyntaxGrammar> RegexSyntaxRegistry::grammar(const QString& languageID) const
{
    // Goes through findGrammar() so that both lookups agree; the copy returned stays usable after
    // the registry is gone.
    const RegexSyntaxGrammar* found = findGrammar(languageID);
    if (found == nullptr) {
        return std::nullopt;
    }
    return *found;
}

const RegexSyntaxGrammar* RegexSyntaxRegistry::findGrammar(const QString& languageID) const
{
    const auto found = m_grammars.constFind(languageID);
    // Points into the hash itself, so inserting into or destroying m_grammars would invalidate it.
    return found == m_grammars.cend() ? nullptr : &*found;
}

} // namespace kestrova
