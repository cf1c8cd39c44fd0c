#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::desktopopener {

// The desktop's program for opening an address (a web page, a file, a folder in the file manager):
// "xdg-open", searched in the folders of `searchPath` that trustedSearchPath keeps, in their order.
// Empty when none of them holds one that may be run.
std::string openerIn(std::string_view searchPath);

// Opens `address` (a URL) with the program openerIn finds along this process's PATH. The program is
// started detached (a session of its own, and no child of this process once started: what it opens
// outlives the application), with this process's environment but for PATH, which holds only the
// folders trustedSearchPath keeps: the programs it starts in turn by name (a browser, a file manager)
// are found there too. Answers nothing once it started, else why it did not, in words for the user.
std::optional<std::string> open(const std::string& address);

} // namespace kestrova::desktopopener
