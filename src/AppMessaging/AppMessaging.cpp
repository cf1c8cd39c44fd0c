#include "AppMessaging/AppMessaging.h"
