#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ProcessFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

extern char** environ;

namespace {

// A child that sits in `folder` until it is killed.
pid_t childIn(const std::string& folder)
{
    const char* argv[] = {"/bin/sh", "-c", "exec sleep 600", nullptr};
    CleanChildLaunch launch;
    launch.path = "/bin/sh";
    launch.argv = const_cast<char**>(argv);
    launch.envp = environ;
    launch.workingDirectory = folder.c_str();
    pid_t pid = -1;
    EXPECT_EQ(spawnCleanChild(launch, pid), 0);
    return pid;
}

void endChild(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

TEST(ProcessFolderTest, NamesTheFolderAProcessIsInByItsRealPathOnly)
{
    char templatePath[] = "/tmp/kestrova-process-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(templatePath), nullptr);
    const std::string root = *processfolder::realPath(templatePath);
    const std::string inside = root + "/in side";
    const std::string other = root + "/other";
    const std::string link = root + "/link";
    ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(inside.c_str(), link.c_str()), 0);

    const pid_t pid = childIn(inside);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(processfolder::currentFolder(pid), inside);

    struct Case {
        const char* name;
        std::string path;
        bool isCurrent;
    };
    const Case cases[] = {
        {"the folder itself", inside, true},
        {"with a trailing slash", inside + "/", true},
        {"through a link to it", link, true},
        {"through .. and back", other + "/../in side", true},
        {"its parent", root, false},
        {"a folder beside it", other, false},
        {"the root", "/", false},
        {"a folder that does not exist", root + "/missing", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processfolder::isCurrentFolderOf(pid, c.path), c.isCurrent) << c.name;
    }

    // A child in a session of its own has no terminal, so no job in a terminal's foreground.
    EXPECT_EQ(processfolder::terminalForegroundGroup(pid), std::nullopt);

    // The folder moved: the process is where the folder is now, not where it was.
    const std::string moved = root + "/moved";
    ASSERT_EQ(::rename(inside.c_str(), moved.c_str()), 0);
    EXPECT_EQ(processfolder::currentFolder(pid), moved);
    EXPECT_TRUE(processfolder::isCurrentFolderOf(pid, moved));
    EXPECT_FALSE(processfolder::isCurrentFolderOf(pid, inside));

    // The folder deleted, or the process gone: no folder is its folder.
    ASSERT_EQ(::rmdir(moved.c_str()), 0);
    EXPECT_EQ(processfolder::currentFolder(pid), std::nullopt);
    EXPECT_FALSE(processfolder::isCurrentFolderOf(pid, root));
    endChild(pid);
    EXPECT_EQ(processfolder::currentFolder(pid), std::nullopt);
    EXPECT_EQ(processfolder::currentFolder(0), std::nullopt);
    EXPECT_EQ(processfolder::currentFolder(-1), std::nullopt);

    ::unlink(link.c_str());
    ::rmdir(other.c_str());
    ::rmdir(root.c_str());
}

// Every link a path passes through on its way to what it names, the links in a link's target too:
// any of them switched leads the path elsewhere.
TEST(ProcessFolderTest, FindsEveryLinkAPathPassesThrough)
{
    char templatePath[] = "/tmp/kestrova-links-XXXXXX";
    ASSERT_NE(::mkdtemp(templatePath), nullptr);
    const std::string root = *processfolder::realPath(templatePath);
    for (const char* folder : {"/v1", "/v1/sub", "/v2"}) {
        ASSERT_EQ(::mkdir((root + folder).c_str(), 0700), 0);
    }
    const auto link = [&](const std::string& target, const char* at) {
        ASSERT_EQ(::symlink(target.c_str(), (root + at).c_str()), 0);
    };
    link("v1", "/current");               // relative
    link(root + "/current", "/absolute"); // absolute, to another link
    link("current/../v2", "/up");         // ".." taken after the link, from where it leads
    link("loop-b", "/loop-a");
    link("loop-a", "/loop-b");
    link("missing", "/dangling");

    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"no link", root + "/v1/sub", {}},
        {"a relative link", root + "/current/sub", {root + "/current"}},
        {"a link to a link", root + "/absolute/sub", {root + "/absolute", root + "/current"}},
        {"a link whose target goes up", root + "/up", {root + "/up", root + "/current"}},
        {"\".\" and \"..\" around a link", root + "/./v2/../current/./sub/..", {root + "/current"}},
        {"a link to nothing", root + "/dangling", {root + "/dangling"}},
        {"a loop, given up after 40 links", root + "/loop-a", {}},
        {"a relative path", "current", {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> links = processfolder::linksOnTheWay(c.path);
        if (std::string(c.name).starts_with("a loop")) {
            EXPECT_EQ(links.size(), 40u) << c.name;
            continue;
        }
        EXPECT_EQ(links, c.links) << c.name;
    }
    for (const char* name : {"/current", "/absolute", "/up", "/loop-a", "/loop-b", "/dangling"}) {
        ::unlink((root + name).c_str());
    }
    for (const char* folder : {"/v1/sub", "/v1", "/v2"}) {
        ::rmdir((root + folder).c_str());
    }
    ::rmdir(root.c_str());
}
