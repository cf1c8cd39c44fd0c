// With every inotify instance of the user taken by other programs, an open file is still followed:
// its changes, its removal and its coming back are seen late, and the bar says they are.

#include "WorkbenchFilesFixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;
using Kind = EditorWorkbenchSaveOutcome::Kind;

// Another program of the user (of the user id `uid`, when given): takes inotify instances until
// the kernel gives no more to the user. 'r' once it holds them all ('p' when its own descriptor
// limit came first), then it waits to be killed.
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
    return workbenchtest::answerAndStay(report, refusal == EMFILE && other >= 0 ? 'r' : 'p');
}

namespace {

class LateWatchTest : public workbenchtest::FilesTest {
protected:
    // Makes the store again while another program holds every inotify instance of the user the
    // watch is made as, then lets them go (they are the user's other programs' to use).
    void remakeStoreWithoutInstances()
    {
        m_store->closeWorkbench();
        m_store.reset();
        // Run as root, the instances taken are another user's, and the watch is made as that user:
        // root's own instances are every other root program's on this machine.
        const bool asRoot = ::geteuid() == 0;
        const QString uid = asRoot ? QStringLiteral("61457") : QString();
        pid_t holder = -1;
        const char answer = workbenchtest::answerInChild("takesEveryInotifyInstance", {uid}, &holder);
        const auto release = [holder] {
            if (holder > 0) {
                ::kill(holder, SIGKILL);
                int status = 0;
                ::waitpid(holder, &status, 0);
            }
        };
        if (answer != 'r') {
            release();
            FAIL() << "could not take every inotify instance: " << answer;
        }
        if (asRoot) {
            ASSERT_EQ(::seteuid(uid.toUInt()), 0);
        }
        FilesTest::SetUp();
        if (asRoot) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        release();
    }
};

} // namespace

// An open file rewritten, deleted and put back by another program is seen each time (reloaded,
// marked deleted, shown again), and the bar says that changes are seen late.
TEST_F(LateWatchTest, WithNoInotifyInstanceLeftAnOpenFileIsStillFollowed)
{
    const QString path = write(QStringLiteral("notes.md"), "first\n");
    remakeStoreWithoutInstances();
    if (HasFatalFailure()) {
        return;
    }
    EditorCoordinator* editor = open(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("first\n"));
    ASSERT_TRUE(waitUntil([&] { return editor->statusMessage().has_value(); }));
    EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));

    shell("printf 'rewritten\\n' > \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return editor->text() == QStringLiteral("rewritten\n"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(problem(path));

    shell("rm -- \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }, std::chrono::seconds(10)));

    shell("printf 'back again\\n' > \"$1\"", path);
    EXPECT_TRUE(waitUntil([&] { return !problem(path) && editor->text() == QStringLiteral("back again\n"); },
                          std::chrono::seconds(10)));
    ASSERT_TRUE(editor->statusMessage());
    EXPECT_EQ(editor->statusMessage()->text, QStringLiteral("Outside changes are seen late"));
}
