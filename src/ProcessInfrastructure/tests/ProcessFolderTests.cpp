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
    // Every entry, folders too: a folder above moved away leads the path elsewhere as well.
    std::vector<std::string> above;
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        above.push_back(root.substr(0, slash));
    }
    above.push_back(root);
    const auto then = [&above](std::vector<std::string> more) {
        std::vector<std::string> all = above;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    EXPECT_EQ(processfolder::entriesOnTheWay(root + "/v1/sub"), then({root + "/v1", root + "/v1/sub"}));
    EXPECT_EQ(processfolder::entriesOnTheWay(root + "/absolute/sub"),
              then({root + "/absolute", root + "/current", root + "/v1", root + "/v1/sub"}));
    EXPECT_TRUE(processfolder::entriesOnTheWay("relative").empty());
    for (const char* name : {"/current", "/absolute", "/up", "/loop-a", "/loop-b", "/dangling"}) {
        ::unlink((root + name).c_str());
    }
    for (const char* folder : {"/v1/sub", "/v1", "/v2"}) {
        ::rmdir((root + folder).c_str());
    }
    ::rmdir(root.c_str());
}

// A name through the kernel's process files follows whatever that process does next: it is told
// wherever it passes them (a process's own links, a link of ours leading there, a folder in them),
// and a folder named "proc" elsewhere is just a folder.
TEST(ProcessFolderTest, TellsANameThroughTheProcessFiles)
{
    char templatePath[] = "/tmp/kestrova-procnames-XXXXXX";
    ASSERT_NE(::mkdtemp(templatePath), nullptr);
    const std::string root = *processfolder::realPath(templatePath);
    ASSERT_EQ(::mkdir((root + "/proc").c_str(), 0700), 0);
    const std::string self = "/proc/" + std::to_string(::getpid());
    ASSERT_EQ(::symlink((self + "/cwd").c_str(), (root + "/to-cwd").c_str()), 0);
    ASSERT_EQ(::symlink("/proc", (root + "/to-proc").c_str()), 0);
    ASSERT_EQ(::symlink(root.c_str(), (root + "/to-root").c_str()), 0);

    struct Case {
        std::string path;
        bool through;
    };
    const Case cases[] = {
        {self + "/cwd", true},
        {"/proc/self/cwd", true},
        {self + "/root" + root, true},
        {self + "/cwd/", true},
        {root + "/to-cwd", true},
        {root + "/to-proc/sys", true},
        {"/proc", true},
        {"/proc/sys", true},
        {root, false},
        {root + "/proc", false},
        {root + "/to-root", false},
        {root + "/missing", false},
        {"relative", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processfolder::passesThroughProcessFiles(c.path), c.through) << c.path;
    }
    for (const char* name : {"/to-cwd", "/to-proc", "/to-root"}) {
        ::unlink((root + name).c_str());
    }
    ::rmdir((root + "/proc").c_str());
    ::rmdir(root.c_str());
}
