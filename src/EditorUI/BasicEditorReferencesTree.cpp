/*
 * Turns a flat list of reference locations into a four-level tree of folder, file, symbol and
 * reference, and flattens that tree into rows for display. BasicEditorReferencesTree::build runs a
 * Builder in two steps: collect sorts the locations and files each one into nested accumulators,
 * then emitTree copies these into nodes that are stored by id and refer to each other by id.
 * Symbols are not supplied by the caller but guessed from the preview text with a few regular
 * expressions. Node ids are derived from paths, document ids, lines and names, so an expansion
 * state kept as a set of ids can be applied to a rebuilt tree.
 */
#include "EditorUI/BasicEditorReferencesTree.h"

#include "EditorDomain/EditorDocumentURI.h"
#include "EditorDomain/EditorText.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <array>

namespace kestrova {

namespace {

using Node = BasicEditorReferencesTree::Node;
using SymbolKind = Node::SymbolKind;

struct ReferenceAccumulator {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    EditorReferenceLocation location;
    // Kept beside the location because the location's own column counts UTF-16 units and is left
    // unchanged.
    qint64 shownColumn = 0;
};

// Collects the references under one detected declaration, or under one source line when none was
// detected. The line number is both the sort key among a file's symbols and part of the id.
struct SymbolAccumulator {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    SymbolKind kind = SymbolKind::unknown;
    qint64 lineNumber = 0;
    QList<ReferenceAccumulator> references;
};

struct FileAccumulator {
    QString id;
    EditorDocumentDescriptor document;
    QList<SymbolAccumulator> symbols;

    // Summed over the symbols at each call, so there is no stored total that an append could leave
    // stale.
    qint64 referenceCount() const
    {
        qint64 count = 0;
        for (const SymbolAccumulator& symbol : symbols) {
            count += symbol.references.size();
        }
        return count;
    }
};

struct FolderAccumulator {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    // The directory as a plain path, without the id's "folder:" prefix; it becomes the tool tip.
    QString path;
    QList<FileAccumulator> files;

    qint64 referenceCount() const
    {
        qint64 count = 0;
        for (const FileAccumulator& file : files) {
            count += file.referenceCount();
        }
        return count;
    }
};

struct FolderDescriptor {
    QString id;
    QString title;
    std::optional<QString> subtitle;
};

struct SymbolDescriptor {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    SymbolKind kind = SymbolKind::unknown;
    qint64 lineNumber = 0;
};

// A declaration form and the kind it stands for. Capture group 1 of the expression has to be the
// declared name, as detectSymbol reads it from there.
struct SymbolPattern {
    QRegularExpression expression;
    SymbolKind kind;
};

// One table for every language, tried in order on a line trimmed of spaces and tabs.
const std::array<SymbolPattern, 4>& symbolPatterns()
{
    // Compiled once, on first use, and shared by later calls; the language makes this
    // initialisation thread-safe.
    static const std::array<SymbolPattern, 4> patterns = [] {
        // Widens \s to Unicode white space. The names themselves are spelled out as ASCII ranges
        // and are not affected.
        const auto options = QRegularExpression::UseUnicodePropertiesOption;
        return std::array<SymbolPattern, 4>{{
            {QRegularExpression(
                 QStringLiteral(R"(^(?:export\s+)?(?:async\s+)?function\s+([A-Za-z_$][A-Za-z0-9_$]*))"), options),
             SymbolKind::function},
            {QRegularExpression(
                 QStringLiteral(R"(^(?:public|private|internal|fileprivate|open)?\s*func\s+([A-Za-z_$][A-Za-z0-9_$]*))"),
                 options),
             SymbolKind::function},
            {QRegularExpression(
                 QStringLiteral(
                     R"(^(?:export\s+)?(?:class|struct|interface|enum|type)\s+([A-Za-z_$][A-Za-z0-9_$]*))"),
                 options),
             SymbolKind::type},
            {QRegularExpression(QStringLiteral(R"(^(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*))"),
                                options),
             SymbolKind::variable},
        }};
    }();
    return patterns;
}

bool isHorizontalWhitespace(QChar character)
{
    // The space category includes the no-break and other wide or narrow spaces, but not the tab,
    // which is a control character and needs its own test.
    return character == QLatin1Char('\t') || character.category() == QChar::Separator_Space;
}

// Spaces and tabs off both ends; line breaks stay.
QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    // Moves both ends inwards without copying; the result is a view into the caller's text and
    // valid as long as that is. For a line of blanks the first loop runs to the end, the second
    // does not start, and the view is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalWhitespace(text[start])) {
        ++start;
    }
    while (end > start && isHorizontalWhitespace(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString number(qint64 value)
{
    return QString::number(value);
}

QString lastComponent(const QString& path)
{
    // "/a/b" gives "b", a path without a slash is returned whole, and "/" gives an empty string, a
    // case folderDescriptor handles.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "/" -> "/".
QString removingLastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QString();
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString withoutTrailingSlashes(QString path)
{
    // Stops at one character so that "/" survives as the root.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

FolderDescriptor folderDescriptor(const EditorReferenceLocation& location)
{
    // Shared by all locations without a usable local path: no URI, a malformed one, one with
    // another scheme, or one with an empty path. The fixed id gathers them in one group, and
    // emitTree compares against it.
    const FolderDescriptor virtualFolder{QStringLiteral("folder:virtual"), QStringLiteral("Workspace"), std::nullopt};
    if (!location.uri) {
        return virtualFolder;
    }
    const QUrl url(*location.uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        return virtualFolder;
    }
    const QString filePath = withoutTrailingSlashes(url.path(QUrl::FullyDecoded));
    if (filePath.isEmpty()) {
        return virtualFolder;
    }
    const QString directory = removingLastComponent(filePath);
    const QString component = lastComponent(directory);
    // A file directly under "/" has an empty last component; the directory itself, "/", then
    // serves as the title.
    return {QStringLiteral("folder:") + directory, component.isEmpty() ? directory : component,
            removingLastComponent(directory)};
}

struct DetectedSymbol {
    qint64 lineNumber;
    QString name;
    SymbolKind kind;
};

// Tests one line against the table and returns the first hit. The expressions are anchored at the
// start, so trimming is what lets an indented declaration match. "  export const limit = 5" gives
// the name "limit" and the kind variable.
std::optional<DetectedSymbol> detectSymbol(const EditorReferencePreviewLine& line)
{
    const QString trimmed = trimmedOfSpacesAndTabs(line.text).toString();
    for (const SymbolPattern& pattern : symbolPatterns()) {
        if (!pattern.expression.isValid()) {
            continue;
        }
        const QRegularExpressionMatch match = pattern.expression.match(trimmed);
        // Accepts a match just when group 1 took part in it, since the name is read from that
        // group.
        if (!match.hasMatch() || match.lastCapturedIndex() < 1 || match.capturedStart(1) < 0) {
            continue;
        }
        return DetectedSymbol{line.lineNumber, match.captured(1), pattern.kind};
    }
    return std::nullopt;
}

// The nearest declaration at or above the reference's start line among the preview's lines.
std::optional<DetectedSymbol> enclosingSymbol(const EditorReferenceLocation& location,
                                              const EditorReferencePreview& preview)
{
    // Walks from the last line backwards and stops at the first declaration, which is the nearest
    // one as long as the preview's lines are in ascending order.
    for (auto line = preview.lines.crbegin(); line != preview.lines.crend(); ++line) {
        if (line->lineNumber > location.range.start.line) {
            continue;
        }
        if (auto symbol = detectSymbol(*line)) {
            return symbol;
        }
    }
    return std::nullopt;
}

// Decides which symbol group a reference belongs to: two references are grouped together exactly
// when this returns the same id for both. The preview may be null, which counts as nothing
// detected.
SymbolDescriptor symbolDescriptor(const EditorReferenceLocation& location, const EditorReferencePreview* preview)
{
    SymbolDescriptor descriptor;
    const std::optional<DetectedSymbol> detected = preview ? enclosingSymbol(location, *preview) : std::nullopt;
    if (detected) {
        descriptor.title = detected->name;
        descriptor.kind = detected->kind;
        descriptor.lineNumber = detected->lineNumber;
    } else {
        descriptor.title = QStringLiteral("Line ") + number(location.range.start.line);
        descriptor.subtitle = QStringLiteral("References outside a detected symbol");
        descriptor.kind = SymbolKind::unknown;
        descriptor.lineNumber = location.range.start.line;
    }
    // The document id keeps equal names in different files apart, and the line keeps two
    // declarations of the same name in one file apart.
    descriptor.id = QStringLiteral("symbol:") + location.document.id.rawValue + QLatin1Char(':')
        + number(descriptor.lineNumber) + QLatin1Char(':') + descriptor.title;
    return descriptor;
}

// A column as the user counts it: one more than the characters (as they are seen: an emoji, a letter
// with its marks, a tab each count one) before it on its line. The editor's column, which counts
// UTF-16 units, when the preview does not hold the line.
qint64 shownColumn(const EditorReferenceLocation& location, const EditorReferencePreview* preview)
{
    const EditorPosition& start = location.range.start;
    if (preview == nullptr) {
        return start.column;
    }
    for (const EditorReferencePreviewLine& line : preview->lines) {
        if (line.lineNumber != start.line) {
            continue;
        }
        // Columns start at 1, so column - 1 units lie before the position. In "a😀b" the letter b
        // is at UTF-16 column 4; the three units before it are two characters, and the shown
        // column is 3.
        const QString before = line.text.left(std::max<qint64>(0, start.column - 1));
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, before);
        qint64 characters = 0;
        // The finder starts at 0 and returns -1 once past the end, so each round counts one
        // character. An empty prefix gives none and the column is 1.
        while (graphemes.toNextBoundary() > 0) {
            ++characters;
        }
        // A column past the line's end keeps its distance from the end.
        return characters + 1 + std::max<qint64>(0, start.column - 1 - line.text.size());
    }
    return start.column;
}

// Builds the leaf for one location. The title is the preview's summary; without a preview, or with
// an empty summary, it is the document name with line and column. The subtitle states the position
// in either case, using the shown column.
ReferenceAccumulator referenceAccumulator(const EditorReferenceLocation& location,
                                          const EditorReferencePreview* preview)
{
    const qint64 line = location.range.start.line;
    const qint64 column = shownColumn(location, preview);
    QString title = preview ? preview->summaryText() : QString();
    if (title.isEmpty()) {
        title = location.document.displayName + QLatin1Char(':') + number(line) + QLatin1Char(':') + number(column);
    }
    return {QStringLiteral("reference:") + location.id(), title,
            QStringLiteral("Line ") + number(line) + QStringLiteral(", column ") + number(column), location, column};
}

// Takes the list by value and so leaves the caller's order alone. The order set here is the final
// one for references, which collect appends to their symbol as they come and does not sort again.
QList<EditorReferenceLocation> sortedLocations(QList<EditorReferenceLocation> locations)
{
    // The shared order is total (equal-looking names fall back to their code units), so exact equality
    // of names is the only tie, and it is broken by position; anything else keeps its order.
    std::stable_sort(locations.begin(), locations.end(),
                     [](const EditorReferenceLocation& lhs, const EditorReferenceLocation& rhs) {
                         // Documents that share a display name are compared by position alone, so
                         // references in two files of the same name can alternate here; collect
                         // separates them by folder and document id.
                         if (lhs.document.displayName == rhs.document.displayName) {
                             const EditorPosition& left = lhs.range.start;
                             const EditorPosition& right = rhs.range.start;
                             return left.line != right.line ? left.line < right.line : left.column < right.column;
                         }
                         return localizedStandardCompare(lhs.document.displayName, rhs.document.displayName) < 0;
                     });
    return locations;
}

template <typename Accumulator, typename Matches>
qsizetype indexWhere(const QList<Accumulator>& list, Matches matches)
{
    // Linear search that returns an index, -1 for no match. The callers append to and sort the
    // same list between two searches, which would make an iterator unusable.
    const auto found = std::find_if(list.cbegin(), list.cend(), matches);
    return found == list.cend() ? -1 : std::distance(list.cbegin(), found);
}

// The path as the user reads it: relative to the workspace root when it lies in it.
QString shownPath(const QString& path, const QString& root)
{
    // With the root "/w", "/w/src" becomes "src" and "/w" itself becomes ".". An empty root means
    // there is nothing to be relative to, and the full path is kept.
    if (root.isEmpty() || path.isEmpty()) {
        return path;
    }
    // The slash at the end of the prefix makes the comparison stop at a folder boundary: "/work/a"
    // does not count as lying in "/w".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (path == root || path + QLatin1Char('/') == prefix) {
        return QStringLiteral(".");
    }
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

// Working state of one build: collect has to run first, and emitTree then reads the folders it
// filled. The references state is held by reference and must outlive the builder, which it does
// inside build.
struct Builder {
    const EditorReferencesState& state;
    QString workspaceRoot;
    QList<FolderAccumulator> folders;

    // Files each location under its folder, document and symbol, creating a group the first time
    // its id turns up. A group list is sorted right after an insertion, so the position of an
    // element is searched again afterwards instead of assuming that the new one is last.
    void collect()
    {
        for (const EditorReferenceLocation& location : sortedLocations(state.locations)) {
            const FolderDescriptor folder = folderDescriptor(location);
            const auto hasFolderID = [&](const FolderAccumulator& candidate) { return candidate.id == folder.id; };
            if (indexWhere(folders, hasFolderID) < 0) {
                // The 7 characters cut off are the "folder:" prefix, which leaves the directory:
                // "folder:/w/src" becomes "/w/src".
                folders.append(FolderAccumulator{folder.id, folder.title, folder.subtitle, folder.id.mid(7), {}});
                // Sorted by title, the last path component. Two folders with the same title but
                // different paths keep the order in which they were first met, because the sort is
                // stable.
                std::stable_sort(folders.begin(), folders.end(), [](const auto& lhs, const auto& rhs) {
                    return localizedStandardCompare(lhs.title, rhs.title) < 0;
                });
            }
            // This reference stays valid for the rest of the round, as the folder list is not
            // touched again before the next location.
            QList<FileAccumulator>& files = folders[indexWhere(folders, hasFolderID)].files;

            const auto hasDocument = [&](const FileAccumulator& candidate) {
                // Compared by document id, since the display name need not be unique.
                return candidate.document.id == location.document.id;
            };
            if (indexWhere(files, hasDocument) < 0) {
                files.append(FileAccumulator{QStringLiteral("file:") + location.document.id.rawValue,
                                             location.document,
                                             {}});
                std::stable_sort(files.begin(), files.end(), [](const auto& lhs, const auto& rhs) {
                    return localizedStandardCompare(lhs.document.displayName, rhs.document.displayName) < 0;
                });
            }
            // Taken after the file list has been sorted for this round; a reference taken earlier
            // could point at another file's symbols.
            QList<SymbolAccumulator>& symbols = files[indexWhere(files, hasDocument)].symbols;

            const EditorReferencePreview* preview = nullptr;
            if (!state.previews.isEmpty()) {
                const auto found = state.previews.constFind(location.id());
                // Points into the state's own container, which is const here, so the pointer holds
                // while the symbol and the reference are built. A location without a preview gives
                // null, which the functions below accept.
                preview = found == state.previews.cend() ? nullptr : &found.value();
            }

            const SymbolDescriptor symbol = symbolDescriptor(location, preview);
            const auto hasSymbolID = [&](const SymbolAccumulator& candidate) { return candidate.id == symbol.id; };
            if (indexWhere(symbols, hasSymbolID) < 0) {
                symbols.append(
                    SymbolAccumulator{symbol.id, symbol.title, symbol.subtitle, symbol.kind, symbol.lineNumber, {}});
                std::stable_sort(symbols.begin(), symbols.end(), [](const auto& lhs, const auto& rhs) {
                    // Symbols follow the order of their declarations in the file; names matter
                    // just for two groups on the same line.
                    if (lhs.lineNumber != rhs.lineNumber) {
                        return lhs.lineNumber < rhs.lineNumber;
                    }
                    return localizedStandardCompare(lhs.title, rhs.title) < 0;
                });
            }
            symbols[indexWhere(symbols, hasSymbolID)].references.append(referenceAccumulator(location, preview));
        }
    }

    // Copies the accumulators into nodes from the top down. Each node lists its children by id,
    // and each below the folder level also names its parent, so the tree can be walked either way
    // through nodesByID. Depth runs from 0 for folders to 3 for references and drives the
    // indentation of the rows.
    BasicEditorReferencesTree emitTree() const
    {
        BasicEditorReferencesTree tree;
        for (const FolderAccumulator& folder : folders) {
            tree.roots.append(folder.id);
        }
        for (const FolderAccumulator& folder : folders) {
            Node folderNode;
            folderNode.id = folder.id;
            folderNode.depth = 0;
            folderNode.kind = Node::Kind::folder;
            folderNode.title = folder.title;
            if (folder.subtitle) {
                folderNode.subtitle = shownPath(*folder.subtitle, workspaceRoot);
            }
            // The virtual folder has no directory, so it gets no tool tip; its path would be just
            // the rest of its id.
            if (folder.id != QLatin1String("folder:virtual")) {
                folderNode.toolTip = folder.path;
            }
            folderNode.count = folder.referenceCount();
            for (const FileAccumulator& file : folder.files) {
                folderNode.children.append(file.id);
            }
            tree.nodesByID.insert(folderNode.id, folderNode);

            for (const FileAccumulator& file : folder.files) {
                Node fileNode;
                fileNode.id = file.id;
                fileNode.parentID = folder.id;
                fileNode.depth = 1;
                fileNode.kind = Node::Kind::file;
                fileNode.title = file.document.displayName;
                // The file's path, not its URL; where it is no file, its id. A file's id is
                // "file://" and its plain path, never parsed as a URL: "#", "?", "%" and spaces are
                // part of the name.
                const std::optional<QUrl> url = editor::documentURL(file.document.id);
                // For a local file the subtitle is shortened against the workspace root while the
                // tool tip keeps the full path. Any other document shows its raw id and has no
                // tool tip.
                if (url && url->isLocalFile()) {
                    const QString path = localfilepath::toLocalText(*url);
                    fileNode.subtitle = shownPath(path, workspaceRoot);
                    fileNode.toolTip = path;
                } else {
                    fileNode.subtitle = file.document.id.rawValue;
                }
                fileNode.count = file.referenceCount();
                for (const SymbolAccumulator& symbol : file.symbols) {
                    fileNode.children.append(symbol.id);
                }
                tree.nodesByID.insert(fileNode.id, fileNode);

                for (const SymbolAccumulator& symbol : file.symbols) {
                    Node symbolNode;
                    symbolNode.id = symbol.id;
                    symbolNode.parentID = file.id;
                    symbolNode.depth = 2;
                    symbolNode.kind = Node::Kind::symbol;
                    // Set for symbol nodes alone; the other kinds leave it at its default.
                    symbolNode.symbolKind = symbol.kind;
                    symbolNode.title = symbol.title;
                    symbolNode.subtitle = symbol.subtitle;
                    symbolNode.count = symbol.references.size();
                    for (const ReferenceAccumulator& reference : symbol.references) {
                        symbolNode.children.append(reference.id);
                    }
                    tree.nodesByID.insert(symbolNode.id, symbolNode);

                    for (const ReferenceAccumulator& reference : symbol.references) {
                        Node referenceNode;
                        referenceNode.id = reference.id;
                        referenceNode.parentID = symbol.id;
                        referenceNode.depth = 3;
                        referenceNode.kind = Node::Kind::reference;
                        referenceNode.title = reference.title;
                        referenceNode.subtitle = reference.subtitle;
                        // Zero makes the row list leave the number out; a reference is a single
                        // place and has nothing to count.
                        referenceNode.count = 0;
                        referenceNode.location = reference.location;
                        referenceNode.shownColumn = reference.shownColumn;
                        tree.nodesByID.insert(referenceNode.id, referenceNode);
                    }
                }
            }
        }
        return tree;
    }
};

// Walks the tree depth first and puts each node ahead of its descendants, which is the order of
// the rows. A collapsed node is listed but its subtree is not, so an expanded id below a collapsed
// ancestor has no effect until that ancestor is opened.
void appendVisible(const BasicEditorReferencesTree& tree, const QStringList& ids, const QSet<QString>& expandedIDs,
                   QList<Node>& rows)
{
    for (const QString& id : ids) {
        const auto found = tree.nodesByID.constFind(id);
        // An id without a node is skipped together with whatever would be below it.
        if (found == tree.nodesByID.cend()) {
            continue;
        }
        rows.append(found.value());
        if (!found->children.isEmpty() && expandedIDs.contains(id)) {
            appendVisible(tree, found->children, expandedIDs, rows);
        }
    }
}

} // namespace

bool BasicEditorReferencesTree::Node::operator==(const Node& other) const
{
    // Children are compared as ids, so this says whether one row's own data is the same and does
    // not look into the nodes below it.
    return id == other.id && parentID == other.parentID && depth == other.depth && kind == other.kind
        && symbolKind == other.symbolKind && editor::textEqual(title, other.title)
        && editor::textEqual(subtitle, other.subtitle) && count == other.count && location == other.location
        && shownColumn == other.shownColumn
        && children == other.children;
}

BasicEditorReferencesTree BasicEditorReferencesTree::build(const EditorReferencesState& state,
                                                           const QString& workspaceRoot)
{
    QString root = workspaceRoot;
    // Brings the root into the form shownPath expects: "/w//" becomes "/w", while "/" stays as it
    // is.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    Builder builder{state, root, {}};
    builder.collect();
    return builder.emitTree();
}

// Flattens the tree into rows for the given expansion state. The nodes are returned as copies, so
// the list stays usable after the tree is replaced.
QList<BasicEditorReferencesTree::Node> BasicEditorReferencesTree::visibleNodes(const QSet<QString>& expandedIDs) const
{
    QList<Node> rows;
    appendVisible(*this, roots, expandedIDs, rows);
    return rows;
}

// Collects the ids of nodes that have children. References have none and are left out, so the
// result passed to visibleNodes opens the whole tree.
QSet<QString> BasicEditorReferencesTree::expandableNodeIDs() const
{
    QSet<QString> ids;
    for (auto node = nodesByID.cbegin(); node != nodesByID.cend(); ++node) {
        if (!node->children.isEmpty()) {
            ids.insert(node.key());
        }
    }
    return ids;
}

std::optional<QString> BasicEditorReferencesTree::firstReferenceNodeID() const
{
    // Goes through the fully expanded rows, so the answer is the topmost reference on display and
    // does not depend on what is currently collapsed. A tree without locations has no rows and
    // gives an empty result.
    for (const Node& node : visibleNodes(expandableNodeIDs())) {
        if (node.kind == Node::Kind::reference) {
            return node.id;
        }
    }
    return std::nullopt;
}

} // namespace kestrova
