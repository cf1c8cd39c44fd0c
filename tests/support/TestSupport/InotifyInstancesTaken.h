#pragma once

#include <optional>

#include <sys/types.h>

namespace kestrova::testing {

// Another program of the user `uid` (of the test's own user when none) that takes inotify instances
// until the kernel gives that user no more, and holds them while this object lives: what is made as
// that user meanwhile gets no instance; one another program gives back meanwhile is taken too. Killed when this goes, giving them back at once (they are
// the user's other programs' to use): let it go as soon as what it was for is made.
//
// Run as root, take another user's instances and make what is tried as that user (root's own are
// every other root program's on this machine).
class InotifyInstancesTaken {
public:
    explicit InotifyInstancesTaken(std::optional<uid_t> uid = std::nullopt);

    // A user id no other process has, for this process to take instances of and make what is tried
    // as: tests running at once each take a user of their own, so one's giving back its instances
    // never hands one to another's.
    static uid_t userOfItsOwn();
    ~InotifyInstancesTaken() { release(); }
    InotifyInstancesTaken(const InotifyInstancesTaken&) = delete;
    InotifyInstancesTaken& operator=(const InotifyInstancesTaken&) = delete;

    // 'r' once the holder has every instance; 'p' when its own descriptor limit came first, 'x' when
    // it could not start or become the user.
    char answer() const { return m_answer; }
    bool holdsThemAll() const { return m_answer == 'r'; }
    // Ends the holder now.
    void release();

private:
    pid_t m_holder = -1;
    char m_answer = 'x';
};

} // namespace kestrova::testing
