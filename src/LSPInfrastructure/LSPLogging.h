#pragma once

#include <QLoggingCategory>

namespace kestrova {

// Language-server traffic: one info line per request (method, id, time to its answer), notification
// and server request, the message bodies at debug level. Off below warnings unless enabled, e.g.
// QT_LOGGING_RULES="org.kestrova.lsp.*=true".
Q_DECLARE_LOGGING_CATEGORY(lcLanguageServerTraffic)
// What the servers write to their standard error, one info line per line, prefixed by the server.
Q_DECLARE_LOGGING_CATEGORY(lcLanguageServerErrorOutput)
// What the servers ask to show the user ("window/showMessage"), one line each, prefixed by the
// server; on from info level.
Q_DECLARE_LOGGING_CATEGORY(lcLanguageServerMessages)

} // namespace kestrova
