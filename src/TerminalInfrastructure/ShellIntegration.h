#pragma once

#include "TerminalInfrastructure/ShellLaunchConfiguration.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrova {

// Starting a pane's shell with the integration that reports its working directory.
//
// For zsh and bash, small start-up scripts make the shell, after every prompt and change of
// directory, write its directory into the pane's tracking file and print the OSC 7 report
// ESC "]7;file://" host path BEL. The scripts live in the integration folder
// "tavik-kestrova-shell-integration" inside this user's private temporary folder
// (PrivateTemporaryDirectory); the tracking files in its "cwd" folder.
//
// Stateless: every operation works on its arguments and the files. Operations that touch files
// throw TerminalInfrastructureError; launchConfiguration absorbs those and starts the shell with
// whatever part of the integration could be prepared.
class ShellIntegration {
public:
    static constexpr const char* integrationFolderName = "tavik-kestrova-shell-integration";

    // `shellPath` is the shell's path as bytes; `homeDirectory` is a file URL naming the home
    // folder's bytes (LocalFilePath::fileURL). Every path in the result is the exact bytes of the
    // folder it names, whatever $TMPDIR or $XDG_RUNTIME_DIR hold.
    static ShellLaunchConfiguration launchConfiguration(const QByteArray& shellPath,
                                                        const QByteArrayList& environmentEntries,
                                                        const QUrl& homeDirectory,
                                                        const std::optional<QString>& paneId);

    // The pane's tracking file, "<integration folder>/cwd/<sanitised pane id>.pwd". Creates the
    // folders, not the file.
    static QUrl trackingFileURL(const QString& paneId);
    // A tracking file's contents, by the file's exact path bytes (its folder's name need not be UTF-8):
    // one path and a line feed; none when it cannot be read or is longer than a tracking file can be.
    static std::optional<QByteArray> readTrackingFile(const QByteArray& path);

    // The integration folder, created when missing.
    static QUrl integrationDirectory();

    // Writes the zsh scripts (.zshenv, .zprofile, .zshrc) and answers the integration folder. Each
    // script is replaced whole (written beside it, then renamed).
    static QUrl writeZshFiles();

    // Writes "bashrc" for a user whose home is `homeDirectory` and answers its URL.
    static QUrl writeBashRC(const QUrl& homeDirectory);

    // A directory reported by the shell (an OSC 7 "file://host/path" URL, percent-encoded, or an
    // absolute path) as a standardised file URL. Reports from another host, relative paths, other
    // schemes and empty strings give none.
    static std::optional<QUrl> workingDirectoryURL(const std::optional<QString>& reported);

    // "KEY=value" entries to a map; entries without "=" are skipped, a later key wins.
    static QMap<QByteArray, QByteArray> environmentDictionary(const QByteArrayList& entries);
    // The map back to "KEY=value" entries, sorted by key byte by byte (code point order for UTF-8).
    static QByteArrayList environmentEntries(const QMap<QByteArray, QByteArray>& environment);

    // Letters, marks, numbers, "-", "_" and "." stay; every other code point becomes one "_".
    static QString sanitizedFileName(const QString& name);

    // The script texts as written (the bash one for a home folder given by its bytes).
    static QString zshEnvScript();
    static QString zshLoginScript();
    static QString zshInteractiveScript();
    static QByteArray bashScript(const QByteArray& homePath);

    // `text` as one single-quoted shell word.
    static QString shellQuoted(const QString& text);
    static QByteArray shellQuotedBytes(const QByteArray& bytes);
};

} // namespace kestrova
