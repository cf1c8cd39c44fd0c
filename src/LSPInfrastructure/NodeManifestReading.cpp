/*
 * Decides whether a JSON text is an object whose top-level `version` JavaScript would take for
 * true. The bytes are first checked as a whole for well-formed UTF-8, then read by a
 * recursive-descent parser that builds no tree and keeps only that one answer. The parsing methods
 * share a cursor: each starts on the first byte of its construct and, on success, leaves the
 * cursor just past it. A false result goes straight up to the entry point, which drops whatever
 * was gathered so far.
 */
#include "NodeManifestReading.h"

#include <QStringDecoder>

#include <string>

namespace nodemanifest {

namespace {

// Deeper than this, the text is refused rather than followed.
constexpr int kDeepestNesting = 512;

// What JavaScript's truth test would make of a value; nothing else about a value is kept.
enum class Truth { False, True };

class Reader {
public:
    // Keeps a view and not a copy, so the bytes must outlive the reader.
    explicit Reader(QByteArrayView bytes)
        : text(bytes)
    {
    }

    // Reads the one value of the document; false when it is not strict JSON.
    bool document(Version* version)
    {
        skipSpace();
        // Only a top-level object can supply the version, so it is read directly here; value()
        // drops the version of the objects it meets.
        if (peek() == '{') {
            if (!object(0, version)) {
                return false;
            }
        } else {
            Truth ignored{};
            if (!value(0, &ignored)) {
                return false;
            }
            *version = Version::Absent;
        }
        skipSpace();
        // Anything left after the value makes the text invalid: `{} x` stops at the x and is
        // refused, although `*version` is already written.
        return at == text.size();
    }

private:
    QByteArrayView text;
    qsizetype at = 0;

    // The '\0' given at the end matches no token, so a text cut short fails in the callers'
    // ordinary comparisons.
    char peek() const { return at < text.size() ? text[at] : '\0'; }
    bool atEnd() const { return at >= text.size(); }

    void skipSpace()
    {
        while (!atEnd() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    }

    bool literal(QByteArrayView word)
    {
        // The length is tested first because sliced() requires the range to lie inside the text.
        if (text.size() - at < word.size() || text.sliced(at, word.size()) != word) {
            return false;
        }
        at += word.size();
        return true;
    }

    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // A string at `at` (its opening quote). `key`, when given, gets the string's text for a name made
    // only of ASCII, and is left empty with `*ascii` false otherwise; `*empty` tells "".
    bool string(QByteArray* key, bool* empty)
    {
        ++at; // the opening quote
        const qsizetype start = at;
        bool ascii = true;
        while (true) {
            if (atEnd()) {
                return false;
            }
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at;
                if (atEnd()) {
                    return false;
                }
                const char e = text[at];
                static constexpr char kSimple[] = "\"\\/bfnrt";
                static constexpr char kMeaning[] = "\"\\/\b\f\n\r\t";
                // The two tables run in parallel: `n` has index 5 in the first, and index 5 of the
                // second is the line feed. The length 8 leaves out the terminating NUL, so a
                // backslash before a NUL byte finds nothing.
                if (const char* found = std::char_traits<char>::find(kSimple, 8, e)) {
                    if (key != nullptr) {
                        key->append(kMeaning[found - kSimple]);
                    }
                    ++at;
                    continue;
                }
                // `at` is on the u here, so five bytes must remain: the u and its four hex digits.
                if (e != 'u' || text.size() - at < 5) {
                    return false;
                }
                ushort unit = 0;
                for (int i = 1; i <= 4; ++i) {
                    const char h = text[at + i];
                    if (!isHex(h)) {
                        return false;
                    }
                    unit = ushort(unit * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
                }
                // Surrogate halves are not paired up: the grammar allows a lone one, and for a key
                // it matters only that it is not ASCII.
                if (unit >= 0x80) {
                    ascii = false;
                } else if (key != nullptr) {
                    key->append(char(unit));
                }
                at += 5;
                continue;
            }
            if (c >= 0x80) {
                ascii = false;
            } else if (key != nullptr) {
                key->append(char(c));
            }
            ++at;
        }
        *empty = at == start;
        ++at; // the closing quote
        // Characters outside ASCII were not gathered, so `versioné` would stand here as `version`;
        // replacing the whole key keeps it from matching.
        if (key != nullptr && !ascii) {
            key->clear();
            key->append('\x80'); // matches no ASCII name
        }
        return true;
    }

    // A number at `at`, in JSON's grammar. `*truth` says whether JavaScript takes it for true; a number
    // whose value might round to zero is taken for false.
    bool number(Truth* truth)
    {
        if (peek() == '-') {
            ++at;
        }
        QByteArray digits;
        qsizetype whole = 0;
        if (peek() == '0') {
            // No digit may follow a leading zero: `01` ends after the 0, and the caller refuses
            // the 1 where it expects a comma, a closing bracket or the end.
            digits.append('0');
            ++at;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') {
                digits.append(text[at++]);
            }
        } else {
            return false;
        }
        // The fraction's digits go into the same buffer, so this count is what still tells where
        // the point was.
        whole = digits.size();
        if (peek() == '.') {
            ++at;
            if (!(peek() >= '0' && peek() <= '9')) {
                return false;
            }
            while (peek() >= '0' && peek() <= '9') {
                digits.append(text[at++]);
            }
        }
        long long exponent = 0;
        bool exponentHuge = false;
        bool exponentNegative = false;
        if (peek() == 'e' || peek() == 'E') {
            ++at;
            if (peek() == '+' || peek() == '-') {
                exponentNegative = text[at] == '-';
                ++at;
            }
            if (!(peek() >= '0' && peek() <= '9')) {
                return false;
            }
            while (peek() >= '0' && peek() <= '9') {
                // Stops before the sum can overflow: it reaches 1000009 at most, and a further
                // digit only sets the flag.
                if (exponent > 100000) {
                    exponentHuge = true;
                } else {
                    exponent = exponent * 10 + (text[at] - '0');
                }
                ++at;
            }
        }
        // Finds the first nonzero digit. `0.05e2` gives the digits 005 with one whole digit, so
        // lead is 2 and the magnitude 1 - 1 - 2 + 2 = 0, right for 5. For `-0` or `0.00` none is
        // found, and the number is false whatever its exponent.
        qsizetype lead = -1;
        for (qsizetype i = 0; i < digits.size(); ++i) {
            if (digits[i] != '0') {
                lead = i;
                break;
            }
        }
        if (lead < 0) {
            *truth = Truth::False;
        } else if (exponentHuge) {
            *truth = exponentNegative ? Truth::False : Truth::True; // underflows to 0, or overflows to Infinity
        } else {
            // The power of ten of the leading digit; a double holds nothing nonzero below about 1e-324.
            const long long magnitude = (whole - 1 - lead) + (exponentNegative ? -exponent : exponent);
            *truth = magnitude >= -300 ? Truth::True : Truth::False;
        }
        return true;
    }

    // `*truth` is set before the rest is read, so it means something only when the result is true.
    // Arrays and objects count as true even when empty: `{"version":[]}` is Present.
    bool value(int depth, Truth* truth)
    {
        switch (peek()) {
        case '{': {
            // A nested version must not reach the outer object: `{"a":{"version":"1"}}` is Absent.
            Version ignored{};
            *truth = Truth::True;
            return object(depth, &ignored);
        }
        case '[':
            *truth = Truth::True;
            return array(depth);
        case '"': {
            bool empty = false;
            if (!string(nullptr, &empty)) {
                return false;
            }
            *truth = empty ? Truth::False : Truth::True;
            return true;
        }
        case 't':
            *truth = Truth::True;
            return literal("true");
        case 'f':
            *truth = Truth::False;
            return literal("false");
        case 'n':
            *truth = Truth::False;
            return literal("null");
        // number() refuses a byte that starts no number, and the end of the text as well.
        default:
            return number(truth);
        }
    }

    bool array(int depth)
    {
        // Bounds the recursion and so the stack. The outermost level has depth 0, so 512 levels
        // pass and the 513th is refused.
        if (depth >= kDeepestNesting) {
            return false;
        }
        ++at; // [
        skipSpace();
        if (peek() == ']') {
            ++at;
            return true;
        }
        while (true) {
            skipSpace();
            Truth ignored{};
            if (!value(depth + 1, &ignored)) {
                return false;
            }
            skipSpace();
            if (peek() == ',') {
                // A comma must be followed by another value, so `[1,]` fails when value() meets
                // the bracket.
                ++at;
                continue;
            }
            if (peek() == ']') {
                ++at;
                return true;
            }
            return false;
        }
    }

    // An object; `*version` gets what its last member named "version" holds (JSON.parse keeps the last
    // of the same name).
    bool object(int depth, Version* version)
    {
        if (depth >= kDeepestNesting) {
            return false;
        }
        *version = Version::Absent;
        ++at; // {
        skipSpace();
        if (peek() == '}') {
            ++at;
            return true;
        }
        while (true) {
            skipSpace();
            if (peek() != '"') {
                return false;
            }
            QByteArray key;
            bool empty = false;
            if (!string(&key, &empty)) {
                return false;
            }
            skipSpace();
            if (peek() != ':') {
                return false;
            }
            ++at;
            skipSpace();
            Truth truth{};
            if (!value(depth + 1, &truth)) {
                return false;
            }
            // A later member overwrites the answer, also back to Absent:
            // `{"version":"1","version":""}` ends as Absent.
            if (key == "version") {
                *version = truth == Truth::True ? Version::Present : Version::Absent;
            }
            skipSpace();
            if (peek() == ',') {
                ++at;
                continue;
            }
            if (peek() == '}') {
                ++at;
                return true;
            }
            return false;
        }
    }
};

} // namespace

Version versionOf(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoding happens only when the result is converted to a QString, so this string is
    // needed for hasError() to tell anything. Stateless makes a sequence cut off at the end an
    // error too. The check must come first, because the reader lets bytes from 0x80 up pass inside
    // strings.
    const QString decoded = utf8(bytes);
    Q_UNUSED(decoded);
    if (utf8.hasError()) {
        return Version::NotJson;
    }
    Version version = Version::NotJson;
    // The reader sees the raw bytes, so a byte-order mark is refused as something that starts no
    // value; an empty text is refused likewise.
    Reader reader(bytes);
    if (!reader.document(&version)) {
        return Version::NotJson;
    }
    return version;
}

} // namespace nodemanifest
