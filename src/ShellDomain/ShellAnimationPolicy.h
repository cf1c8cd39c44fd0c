#pragma once

namespace kestrova {

// A panel animation as values; the window shell's views turn it into their own animations.
struct ShellAnimation {
    enum class Curve { easeInOut, interactiveSpring };

    Curve curve = Curve::easeInOut;
    double duration = 0;        // seconds; for the ease curve
    double response = 0;        // seconds; for the spring
    double dampingFraction = 0; // for the spring
    double blendDuration = 0;   // seconds; for the spring

    bool operator==(const ShellAnimation&) const = default;
};

struct ShellAnimationPolicy {
    ShellAnimationPolicy() = delete;

    // An ease-in-out curve lasting 0.18 s.
    static const ShellAnimation& standard()
    {
        static const ShellAnimation animation{ShellAnimation::Curve::easeInOut, 0.18, 0, 0, 0};
        return animation;
    }

    // An interactive spring: response 0.28 s, damping fraction 0.9, blend duration 0.25 s.
    static const ShellAnimation& interactive()
    {
        static const ShellAnimation animation{ShellAnimation::Curve::interactiveSpring, 0, 0.28, 0.9, 0.25};
        return animation;
    }
};

} // namespace kestrova
