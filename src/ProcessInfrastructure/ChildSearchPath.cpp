/*
 * Keeps the segments of a colon-separated path that start with a slash: "/usr/bin::.:/bin" becomes
 * "/usr/bin:/bin".
 */
#include "ProcessInfrastructure/ChildSearchPath.h"

namespace kestrova {

std::string absoluteSearchPath(std::string_view path)
{
    std::string kept;
    while (true) {
        // With no colon left, end is npos and substr takes the whole rest.
        const size_t end = path.find(':');
        const std::string_view folder = path.substr(0, end);
        if (!folder.empty() && folder.front() == '/') {
            if (!kept.empty()) {
                kept.push_back(':');
            }
            kept.append(folder);
        }
        if (end == std::string_view::npos) {
            return kept;
        }
        path.remove_prefix(end + 1);
    }
}

} // namespace kestrova
