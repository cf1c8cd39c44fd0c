#pragma once

#include "EditorDomain/EditorSyntaxTokenKind.h"

#include <QString>

#include <utility>

namespace kestrova {

// One colouring rule: every match of `pattern` yields a token of `kind` over the capture group
// `captureGroup` (0 = the whole match). Patterns are written with ICU meanings (\b, \w, \d, \s and `.`
// over Unicode text; see RegexSyntaxPattern.h for how they are run). Compared field by field, the
// pattern by code unit, since that is how it matches.
struct RegexSyntaxRule {
    // Option bits. Only case-insensitivity is recognised; other bits are ignored.
    static constexpr quint32 noOptions = 0;
    static constexpr quint32 caseInsensitive = 1;

    QString pattern;
    EditorSyntaxTokenKind kind = EditorSyntaxTokenKind::plain;
    quint32 options = noOptions;
    int captureGroup = 0;

    RegexSyntaxRule() = default;
    RegexSyntaxRule(QString pattern, EditorSyntaxTokenKind kind, quint32 options = noOptions, int captureGroup = 0)
        : pattern(std::move(pattern))
        , kind(kind)
        , options(options)
        , captureGroup(captureGroup)
    {
    }

    bool operator==(const RegexSyntaxRule&) const = default;
};

} // namespace kestrova
