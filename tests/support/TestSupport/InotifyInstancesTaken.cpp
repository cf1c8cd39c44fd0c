#include "TestSupport/InotifyInstancesTaken.h"

#include "TestSupport/TestChild.h"

#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The holder: as the user id given (when one is), takes inotify instances until the kernel gives no
// more and answers 'r' ('p' when its own descriptor limit came first), then keeps taking any the
// user's other programs give back until it is killed.
KESTROVA_TEST_CHILD(takesEveryInotifyInstance)(const QStringList& arguments, int report)
{
    if (!arguments.value(0).isEmpty()) {
        const uid_t uid = arguments.value(0).toUInt();
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
            return 2;
        }
    }
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    while (::inotify_init1(IN_CLOEXEC) >= 0) {
    }
    const int refusal = errno;
    // The user's limit, not this process's: another descriptor can still be had.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    kestrova::testing::answer(report, refusal == EMFILE && other >= 0 ? 'r' : 'p');
    for (;;) {
        while (::inotify_init1(IN_CLOEXEC) >= 0) {
        }
        ::usleep(1000);
    }
}

namespace kestrova::testing {

InotifyInstancesTaken::InotifyInstancesTaken(std::optional<uid_t> uid)
{
    TestChild child = startTestChild("takesEveryInotifyInstance", {uid ? QString::number(*uid) : QString()});
    m_answer = readAnswer(child);
    m_holder = child.pid;
}

uid_t InotifyInstancesTaken::userOfItsOwn()
{
    // Past every process id, and past the ids a system gives its accounts.
    return uid_t(3'000'000'000u) + uid_t(::getpid());
}

void InotifyInstancesTaken::release()
{
    if (m_holder > 0) {
        ::kill(m_holder, SIGKILL);
        int status = 0;
        while (::waitpid(m_holder, &status, 0) < 0 && errno == EINTR) {
        }
        m_holder = -1;
    }
}

} // namespace kestrova::testing
