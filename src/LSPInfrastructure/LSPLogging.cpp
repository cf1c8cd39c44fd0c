/*
 * Defines the three logging categories with their default levels: warnings for traffic and error
 * output, info for messages.
 */
#include "LSPInfrastructure/LSPLogging.h"

namespace kestrova {

Q_LOGGING_CATEGORY(lcLanguageServerTraffic, "org.kestrova.lsp.traffic", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLanguageServerErrorOutput, "org.kestrova.lsp.stderr", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLanguageServerMessages, "org.kestrova.lsp.messages", QtInfoMsg)

} // namespace kestrova
