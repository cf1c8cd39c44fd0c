#pragma once

#include "LSPDomain/LSPJSONValue.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrova {

// How to start one language server. The environment is the application's own with a standard PATH
// prefix; the transport never reads the initialization options (the client sends them).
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

    bool operator==(const LSPProcessConfiguration&) const = default;
};

} // namespace kestrova
