#pragma once

namespace kestrova {

// The window shell's value module.
struct ShellDomain {
    static constexpr const char* version = "0.1.0";
    ShellDomain() = delete;
};

} // namespace kestrova
