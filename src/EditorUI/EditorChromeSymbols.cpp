/*
 * Maps symbol names to drawings and finds the image for a name. editorSymbolImage() asks the
 * Shell's system symbols first and falls back on the set that editorChromeSymbols() builds from
 * its table on first use. completionKindSymbolName() gives a name only, which the caller turns
 * into an image through editorSymbolImage(). Each name it can return also has a row in the table,
 * so a new name there needs a row too unless the Shell knows it.
 */
#include "EditorUI/EditorChromeSymbols.h"

#include <QHash>

namespace kestrova {

// The set is built by the first call and lives until the program ends, so the returned reference
// may be kept.
const ShellIconSet& editorChromeSymbols()
{
    // The ":/" prefix is a path in Qt's resource system: the drawings are compiled into the
    // program, not read from the disk.
    const QString folder = QStringLiteral(":/kestrova/icons/chrome/");
    // The lambda is called on the spot, while the static is being initialised, so capturing the
    // local folder by reference leaves nothing dangling; later calls skip it.
    static const ShellIconSet set(ShellIconSet::Kind::systemSymbols,
                                  [&folder] {
                                      QHash<QString, QString> files;
                                      // Several names may share a drawing, as "cube" and
                                      // "shippingbox" do with package.svg, but a name should
                                      // appear once: on a repeated name the later row would
                                      // replace the earlier.
                                      const std::pair<const char*, const char*> rows[] = {
                                          // The bottom bar's pills.
                                          {"text.justify.left", "list-details.svg"},
                                          {"curlybraces", "braces.svg"},
                                          {"arrow.left.and.right", "code.svg"},
                                          // Language-server states and messages.
                                          {"server.rack", "terminal-2.svg"},
                                          {"bolt.slash", "circle-x-filled.svg"},
                                          {"hourglass", "circle-arrow-down-filled.svg"},
                                          {"exclamationmark.triangle", "alert-triangle-filled.svg"},
                                          {"info.circle", "zoom-question.svg"},
                                          // The theme modes.
                                          {"circle.lefthalf.filled", "layout-columns.svg"},
                                          {"moon.fill", "terminal-2-filled.svg"},
                                          {"sun.max.fill", "settings.svg"},
                                          {"sparkles", "zoom-question.svg"},
                                          {"cup.and.saucer.fill", "package.svg"},
                                          {"doc.text.magnifyingglass", "file-search.svg"},
                                          {"sun.horizon.fill", "circle-arrow-down-filled.svg"},
                                          // The mark of the current menu item.
                                          {"checkmark", "chevron-right.svg"},
                                          // The completion kinds.
                                          {"function", "math-function.svg"},
                                          {"cube", "package.svg"},
                                          {"shippingbox", "package.svg"},
                                          {"key", "command.svg"},
                                          {"text.cursor", "file-text.svg"},
                                      };
                                      for (const auto& [name, file] : rows) {
                                          // The hash holds full paths: "key" becomes
                                          // ":/kestrova/icons/chrome/command.svg".
                                          files.insert(QString::fromLatin1(name), folder + QString::fromLatin1(file));
                                      }
                                      return files;
                                  }());
    return set;
}

// The order decides which drawing wins: a name known to both sets is shown with the Shell's image,
// and the table's row for it goes unused.
std::optional<ShellTemplateImage> editorSymbolImage(const QString& name)
{
    if (std::optional<ShellTemplateImage> image = ShellIconSet::systemSymbols().image(name)) {
        return image;
    }
    return editorChromeSymbols().image(name);
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind
// without a case. The long last group breaks out to the text cursor on purpose, as the fallback
// for kinds with no symbol of their own.
QString completionKindSymbolName(CompletionItemKind kind)
{
    switch (kind) {
    case CompletionItemKind::method:
    case CompletionItemKind::function:
        return QStringLiteral("function");
    case CompletionItemKind::field:
    case CompletionItemKind::variable:
    case CompletionItemKind::property:
    case CompletionItemKind::constant:
        return QStringLiteral("cube");
    case CompletionItemKind::classKind:
    case CompletionItemKind::interface:
    case CompletionItemKind::structKind:
        return QStringLiteral("shippingbox");
    case CompletionItemKind::keyword:
        return QStringLiteral("key");
    case CompletionItemKind::snippet:
        return QStringLiteral("curlybraces");
    case CompletionItemKind::text:
    case CompletionItemKind::constructor:
    case CompletionItemKind::module:
    case CompletionItemKind::unit:
    case CompletionItemKind::value:
    case CompletionItemKind::enumKind:
    case CompletionItemKind::color:
    case CompletionItemKind::file:
    case CompletionItemKind::reference:
    case CompletionItemKind::folder:
    case CompletionItemKind::enumMember:
    case CompletionItemKind::event:
    case CompletionItemKind::operatorKind:
    case CompletionItemKind::typeParameter:
        break;
    }
    return QStringLiteral("text.cursor");
}

} // namespace kestrova
