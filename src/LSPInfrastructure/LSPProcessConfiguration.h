#pragma once

#include "LSPDomain/LSPJSONValue.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrova {

namespace serverprocess {

// The folders a server's search path starts with, before the user's PATH: where node, npm and the
// servers are installed even when the application was started without them on its PATH.
inline constexpr char kStandardFolders[] = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

} // namespace serverprocess

// How to start one language server. The environment is the application's own, with the search path
// below; the transport never reads the initialization options (the client sends them).
struct LSPProcessConfiguration {
    QUrl executableURL;
    QStringList arguments;
    std::optional<QUrl> workingDirectory;
    std::optional<LSPJSONObject> initializationOptions;
    // Why a server found in the project's own node_modules was not run; empty when none was passed over.
    QString passedOverLocalServer;
    // Why no server may be started at all (nothing found that could be trusted to run); the start
    // fails with this text. Empty: start it.
    QString refusal;
    // The PATH the server gets, judged where the configuration was made (StdioLSPTransport::
    // serverSearchPath): the folders the program was looked for in, kept to those no other user could
    // have put a program in. Absent in a configuration made by hand: the transport judges the
    // application's own PATH when it starts the server.
    std::optional<QString> searchPath;

    bool operator==(const LSPProcessConfiguration&) const = default;
};

} // namespace kestrova
