#pragma once

#include "EditorEngine/CompletionItem.h"
#include "Shell/ShellIcon.h"

#include <QString>

#include <optional>

namespace kestrova {

// The symbol images the editor's bottom bar, menus and completion popup name. Names the Shell's
// stand-ins know come from there; the editor's other symbols are mapped here onto the nearest
// drawing of the chrome icon set. Main thread only.
const ShellIconSet& editorChromeSymbols();

// The image of a symbol name: the Shell's stand-in, else the editor's own mapping, else nothing.
std::optional<ShellTemplateImage> editorSymbolImage(const QString& name);

// The symbol a completion proposal of the kind is shown with.
QString completionKindSymbolName(CompletionItemKind kind);

} // namespace kestrova
