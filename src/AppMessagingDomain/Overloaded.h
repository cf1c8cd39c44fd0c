#pragma once

namespace kestrova {

// One callable made of several lambdas, for std::visit over a command or state variant.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace kestrova
