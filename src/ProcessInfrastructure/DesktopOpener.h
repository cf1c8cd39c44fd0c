#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::desktopopener {

// The desktop's program for opening an address (a web page, a file, a folder in the file manager):
// "xdg-open", searched in the folders of `searchPath` that trustedSearchPath keeps, in their order.
// Empty when none of them holds one that may be run.
std::string openerIn(std::string_view searchPath);

// An opening as asked for: the address and this process's environment, PATH included, as they were
// when it was asked for. Made on the thread that asks (the environment is read there, where it is
// changed); opened on any thread.
struct Opening {
    std::string address;
    std::vector<std::string> environment; // "NAME=value", this process's
};
Opening opening(const std::string& address);

// Opens the address (a URL) with the program openerIn finds along the opening's PATH. The program is
// started detached (a session of its own, and no child of this process once started: what it opens
// outlives the application), with the opening's environment but for PATH, which holds only the
// folders trustedSearchPath keeps: the programs it starts in turn by name (a browser, a file manager)
// are found there too. Answers nothing once it started, else why it did not, in words for the user.
// The judgment reads every entry of the search path's folders (tens of milliseconds on a busy
// machine): the interface's thread runs it on a pool thread and takes the answer back.
std::optional<std::string> open(const Opening& opening);

} // namespace kestrova::desktopopener
