#pragma once

#include "AppMessaging/CommandBus.h"
#include "Kestrova/KestrovaCommand.h"

#include <functional>
#include <memory>

namespace kestrova {

using KestrovaCommandBus = CommandBus<KestrovaCommand>;

// How a window's menu and views hand a command to that window's bus. `send` returns at once; the
// dispatch runs in a task nobody waits for, and whether a handler took the command is not reported.
struct KestrovaCommandActions {
    std::function<void(const KestrovaCommand&)> send;

    static KestrovaCommandActions forBus(const std::shared_ptr<KestrovaCommandBus>& bus);
};

} // namespace kestrova
