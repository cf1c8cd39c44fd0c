#pragma once

#include <thread>

namespace kestrova {

// The font configuration (its XML files and the font caches) is read the first time any font is
// looked up, which in a launch is when the first pane's terminal picks its face, on the main
// thread. KestrovaAppFonts has it read on a thread of its own from the start of the program, while
// the first shell and the application object are set up, so the window finds it ready.
//
// The configuration is read once per process: a lookup made while the thread still reads would read
// it a second time, so wait() must come before the first font is used.
class KestrovaAppFonts {
public:
    KestrovaAppFonts();
    // Waits for the thread when wait() was not called.
    ~KestrovaAppFonts();
    KestrovaAppFonts(const KestrovaAppFonts&) = delete;
    KestrovaAppFonts& operator=(const KestrovaAppFonts&) = delete;

    // Returns once the configuration is read; at once after the first call.
    void wait();

private:
    std::thread m_reader;
};

} // namespace kestrova
