/*
 * Describes a gutter click as one of four requests, each built by its static function and holding
 * the line as passed, with no range check.
 */
#pragma once

#include "EditorDomain/EditorGutterLane.h"

#include <variant>

namespace kestrova {

// What a click in the gutter asks for; every case carries the line clicked.
struct EditorGutterInteraction {
    struct ToggleBreakpoint {
        qint64 line;
    };
    struct ToggleFold {
        qint64 line;
    };
    struct ShowDiagnostics {
        qint64 line;
    };
    // The one case that also carries the lane, so a reader that needs it must get this payload out
    // of the variant.
    struct ShowContextMenu {
        qint64 line;
        EditorGutterLane lane;
    };

    using Value = std::variant<ToggleBreakpoint, ToggleFold, ShowDiagnostics, ShowContextMenu>;
    Value value;

    static EditorGutterInteraction toggleBreakpoint(qint64 line) { return {ToggleBreakpoint{line}}; }
    static EditorGutterInteraction toggleFold(qint64 line) { return {ToggleFold{line}}; }
    static EditorGutterInteraction showDiagnostics(qint64 line) { return {ShowDiagnostics{line}}; }
    static EditorGutterInteraction showContextMenu(qint64 line, EditorGutterLane lane)
    {
        return {ShowContextMenu{line, lane}};
    }

    // Reads the line without knowing the case. Each payload must therefore have a `line` of the
    // same type; a case without one would not compile here.
    qint64 line() const
    {
        return std::visit([](const auto& interaction) { return interaction.line; }, value);
    }
};

} // namespace kestrova
