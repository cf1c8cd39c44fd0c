#pragma once

#include "Terminal/TerminalClipboardImageStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

namespace kestrova {

// How the pane's shell reads a quoted path. Every shell takes single quotes; bash and zsh also take
// $'...' with \xHH escapes, the only form that hands over a name holding control characters without
// sending those characters as typed input.
enum class TerminalPathQuoting { SingleQuotes, SingleOrAnsiCQuotes };

// Turns the clipboard into what a paste sends to the shell: copied files become their quoted paths
// joined by spaces; an image is saved as a PNG file and becomes that file's quoted path; anything
// else is left to the terminal's own text paste. Files win over an image, an image over text.
struct TerminalPasteboardPayloadResolver {
    TerminalClipboardImageStore imageStore;
    TerminalPathQuoting quoting = TerminalPathQuoting::SingleQuotes;

    // The bytes to send, or none when the terminal's own paste should run.
    std::optional<QByteArray> resolve(const QMimeData* pasteboard) const;

    // The file URLs on the clipboard, in order (other URLs are skipped); none without URLs.
    static std::optional<QList<QUrl>> fileURLs(const QMimeData* pasteboard);
    // The clipboard's image encoded as PNG; none without a readable image.
    static std::optional<QByteArray> pngData(const QMimeData* pasteboard);

    // The standardised paths, each quoted for the shell, joined by single spaces. A path that
    // cannot be quoted safely for this shell (control characters without $'...') is left out.
    QByteArray pasteText(const QList<QUrl>& urls) const;

    // One path's bytes as a shell word; none when `quoting` cannot carry it safely.
    static std::optional<QByteArray> quotedPath(const QByteArray& path, TerminalPathQuoting quoting);
    // The quoting a shell takes, from its executable ("/bin/bash", "-zsh", ...).
    static TerminalPathQuoting quotingForShell(const QString& executable);
};

} // namespace kestrova
