/*
 * Gives the three abstract LSP interfaces their virtual destructors, each defined once, outside
 * the headers.
 */
#include "LSPApplication/LanguageServerClient.h"
#include "LSPApplication/LSPTransport.h"

namespace kestrova {

LanguageServerClient::~LanguageServerClient() = default;
LSPTransport::~LSPTransport() = default;
LanguageServerRequestFailure::~LanguageServerRequestFailure() = default;

} // namespace kestrova
