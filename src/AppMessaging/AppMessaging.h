#pragma once

// The messaging layer: command bus and sinks, event bus and streams, and task helpers.
#include "AppMessaging/AsyncStream.h"
#include "AppMessaging/CommandBus.h"
#include "AppMessaging/EventBus.h"
#include "AppMessaging/TaskSupport.h"
#include "AppMessagingDomain/AppCommand.h"
#include "AppMessagingDomain/AppMessage.h"
