/*
 * Holds one of nine kinds of destination in a variant and derives equality, hashing and JSON from
 * the payload structs. A struct supplies its case name, its keys and a tuple of its fields, and
 * the shared templates walk that tuple in order. Strings are stored as given; canonical forms are
 * computed during comparison and hashing.
 */
#pragma once

#include "NavigationHistoryDomain/NavigationValues.h"

#include <variant>

namespace kestrova {

// Where a location points. Serialised as {"<case>": {payload fields}}, exactly one case key.
struct NavigationTarget {
    struct File {
        static constexpr const char* name = "file";
        static constexpr std::array<const char*, 1> keys{"path"};
        QString path;
        auto fields() { return std::tie(path); }
        auto fields() const { return std::tie(path); }
    };
    struct VirtualDocument {
        static constexpr const char* name = "virtualDocument";
        static constexpr std::array<const char*, 1> keys{"uri"};
        QString uri;
        auto fields() { return std::tie(uri); }
        auto fields() const { return std::tie(uri); }
    };
    // Has the same single id field as EditorTab, Window and SearchResult. The separate type keeps
    // them apart, because equality compares the variant index before it looks at the fields.
    struct TerminalSession {
        static constexpr const char* name = "terminalSession";
        static constexpr std::array<const char*, 1> keys{"id"};
        QString id;
        auto fields() { return std::tie(id); }
        auto fields() const { return std::tie(id); }
    };
    struct EditorTab {
        static constexpr const char* name = "editorTab";
        static constexpr std::array<const char*, 1> keys{"id"};
        QString id;
        auto fields() { return std::tie(id); }
        auto fields() const { return std::tie(id); }
    };
    struct Window {
        static constexpr const char* name = "window";
        static constexpr std::array<const char*, 1> keys{"id"};
        QString id;
        auto fields() { return std::tie(id); }
        auto fields() const { return std::tie(id); }
    };
    struct Workspace {
        static constexpr const char* name = "workspace";
        static constexpr std::array<const char*, 1> keys{"path"};
        QString path;
        auto fields() { return std::tie(path); }
        auto fields() const { return std::tie(path); }
    };
    struct GitDiff {
        static constexpr const char* name = "gitDiff";
        // Must stay in the order of fields(): encoding and decoding match key and field by index,
        // and both fields are strings, so a mismatch would compile and swap path with scope.
        static constexpr std::array<const char*, 2> keys{"path", "scope"};
        QString path;
        QString scope;
        auto fields() { return std::tie(path, scope); }
        auto fields() const { return std::tie(path, scope); }
    };
    struct SearchResult {
        static constexpr const char* name = "searchResult";
        static constexpr std::array<const char*, 1> keys{"id"};
        QString id;
        auto fields() { return std::tie(id); }
        auto fields() const { return std::tie(id); }
    };
    // The map is a field like the others: it becomes a nested object, as in
    // {"custom":{"kind":"c","payload":{"x":"y"}}}, and takes part in equality and hashing.
    struct Custom {
        static constexpr const char* name = "custom";
        static constexpr std::array<const char*, 2> keys{"kind", "payload"};
        QString kind;
        NavigationStringMap payload;
        auto fields() { return std::tie(kind, payload); }
        auto fields() const { return std::tie(kind, payload); }
    };

    using Value =
        std::variant<File, VirtualDocument, TerminalSession, EditorTab, Window, Workspace, GitDiff, SearchResult, Custom>;
    // Each type may occur once only, since casesEqual and decoding pick the alternative by its
    // type.
    Value value;

    static NavigationTarget file(QString path) { return {File{std::move(path)}}; }
    static NavigationTarget virtualDocument(QString uri) { return {VirtualDocument{std::move(uri)}}; }
    static NavigationTarget terminalSession(QString id) { return {TerminalSession{std::move(id)}}; }
    static NavigationTarget editorTab(QString id) { return {EditorTab{std::move(id)}}; }
    static NavigationTarget window(QString id) { return {Window{std::move(id)}}; }
    static NavigationTarget workspace(QString path) { return {Workspace{std::move(path)}}; }
    static NavigationTarget gitDiff(QString path, QString scope) { return {GitDiff{std::move(path), std::move(scope)}}; }
    static NavigationTarget searchResult(QString id) { return {SearchResult{std::move(id)}}; }
    static NavigationTarget custom(QString kind, NavigationStringMap payload)
    {
        return {Custom{std::move(kind), std::move(payload)}};
    }

    JsonValue toJson() const;
    // Throws JsonDecodingError unless exactly one known case is named; both {} and an object with
    // "file" and "window" fail.
    static NavigationTarget fromJson(const QJsonValue& value);

    // Strings differ unless canonically equal, so the paths "/a" and "/a/" are two targets.
    bool operator==(const NavigationTarget& other) const { return navigation::casesEqual(value, other.value); }
};

// Stays in the namespace of NavigationTarget so that Qt's hashed containers find it by
// argument-dependent lookup.
inline size_t qHash(const NavigationTarget& target, size_t seed = 0)
{
    return navigation::caseHash(target.value, seed);
}

} // namespace kestrova
