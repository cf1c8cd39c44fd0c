/*
 * Holds one of four kinds of position in a variant and gets its equality, hashing and JSON form
 * from the shared navigation templates. Each payload struct pairs its keys with its fields by
 * position, and the named factories build the value. fromJson reads back what toJson writes, and
 * qHash agrees with operator==, so selections can serve as keys in hashed containers.
 */
#pragma once

#include "NavigationHistoryDomain/NavigationValues.h"

#include <variant>

namespace kestrova {

// A place inside a location. Lines and columns are signed 64-bit, as given (no base is assumed).
// Serialised as {"<case>": {payload fields}}, exactly one case key.
struct NavigationSelection {
    struct Text {
        static constexpr const char* name = "text";
        // The first key labels the first element of fields(), so Text{12, 4} is written with
        // "line":12 and "column":4. Reordering one list without the other would exchange the
        // numbers in the JSON.
        static constexpr std::array<const char*, 2> keys{"line", "column"};
        qint64 line;
        qint64 column;
        // Decoding writes through these references; the const overload serves comparison, hashing
        // and encoding.
        auto fields() { return std::tie(line, column); }
        auto fields() const { return std::tie(line, column); }
    };
    struct Range {
        static constexpr const char* name = "range";
        static constexpr std::array<const char*, 4> keys{"startLine", "startColumn", "endLine", "endColumn"};
        qint64 startLine;
        qint64 startColumn;
        qint64 endLine;
        qint64 endColumn;
        auto fields() { return std::tie(startLine, startColumn, endLine, endColumn); }
        auto fields() const { return std::tie(startLine, startColumn, endLine, endColumn); }
    };
    struct TerminalPrompt {
        static constexpr const char* name = "terminalPrompt";
        static constexpr std::array<const char*, 1> keys{"index"};
        qint64 index;
        auto fields() { return std::tie(index); }
        auto fields() const { return std::tie(index); }
    };
    struct Item {
        static constexpr const char* name = "item";
        static constexpr std::array<const char*, 1> keys{"id"};
        QString id;
        auto fields() { return std::tie(id); }
        auto fields() const { return std::tie(id); }
    };

    using Value = std::variant<Text, Range, TerminalPrompt, Item>;
    // The alternative's position goes into the hash, so reordering the variant changes hash values
    // but not the JSON, which goes by name.
    Value value;

    static NavigationSelection text(qint64 line, qint64 column) { return {Text{line, column}}; }
    static NavigationSelection range(qint64 startLine, qint64 startColumn, qint64 endLine, qint64 endColumn)
    {
        return {Range{startLine, startColumn, endLine, endColumn}};
    }
    static NavigationSelection terminalPrompt(qint64 index) { return {TerminalPrompt{index}}; }
    static NavigationSelection item(QString id) { return {Item{std::move(id)}}; }

    JsonValue toJson() const;
    static NavigationSelection fromJson(const QJsonValue& value);

    bool operator==(const NavigationSelection& other) const { return navigation::casesEqual(value, other.value); }
};

inline size_t qHash(const NavigationSelection& selection, size_t seed = 0)
{
    return navigation::caseHash(selection.value, seed);
}

} // namespace kestrova
