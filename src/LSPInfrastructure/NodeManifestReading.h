#pragma once

#include <QByteArrayView>

// What node makes of a package.json the way the TypeScript server reads one: the whole file through
// JSON.parse, then `version` tested for truth. Nothing here reaches the file system.
namespace nodemanifest {

enum class Version {
    NotJson, // JSON.parse would throw (or the text is not well-formed UTF-8)
    Absent, // JSON, but not an object with a `version` JavaScript takes for true
    Present,
};

// Reads `bytes` as strict JSON: no raw control characters in strings, only the JSON escapes, the
// JSON number grammar, nothing but white space around the one value, no byte-order mark, well-formed
// UTF-8. It is never laxer than JSON.parse; it refuses a little more (bytes that are not UTF-8, which
// node would replace, nesting past a limit, and a numeric version too near zero to be sure of).
Version versionOf(QByteArrayView bytes);

} // namespace nodemanifest
