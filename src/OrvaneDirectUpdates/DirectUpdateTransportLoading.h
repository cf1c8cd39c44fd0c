#pragma once

#include "OrvaneDirectUpdates/DirectUpdateTransport.h"

#include <QString>

#include <memory>

namespace kestrova::DirectUpdateTransportLoading {

// Loads the updater's network module, built into this program's own file, and makes a transport
// from it; null with `error` set when the module cannot be loaded. The module stays loaded for the
// rest of the process. Main thread only.
std::unique_ptr<DirectUpdateTransport> makeTransport(QString* error);

} // namespace kestrova::DirectUpdateTransportLoading
