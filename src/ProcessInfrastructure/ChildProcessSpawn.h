#pragma once

#include <spawn.h>

namespace kestrova {

// Spawn attributes for a child that starts clean: in a session of its own (so a stop can end its
// whole process group and it never reads the terminal), with no signal blocked and every signal's
// handling back at its default. The caller destroys the attributes after posix_spawn.
void initialiseCleanChildAttributes(posix_spawnattr_t& attributes);

} // namespace kestrova
