#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// The search path a helper is given when it runs in a project's folder (a language server, git, and
// what they start in turn): only the absolute folders of `path`, in their order. An empty segment,
// "." or any other relative folder names a folder of wherever the search happens, which for these
// helpers is the project: a program the project holds would be found there and run.
std::string absoluteSearchPath(std::string_view path);

} // namespace kestrova
