// Every road by which the application reads a file of a project, each given a named pipe that no
// one writes to, a socket and a device where it expects a file, and a regular file as the control.

#include "EditorUI/BasicEditorReferenceEditorPreviewState.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemInfrastructure/FileContentSearch.h"
#include "FileSystemInfrastructure/FileOperations.h"
#include "FileSystemInfrastructure/FileTreeSearch.h"
#include "FileSystemInfrastructure/GitIgnoreMatcher.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "GitInfrastructure/GitWorkTreeWatcher.h"
#include "GitInfrastructure/LocalGitRepositoryMonitor.h"
#include "GitInfrastructure/LocalGitService.h"
#include "Kestrova/KestrovaStore.h"
#include "Kestrova/KestrovaWorkspacePanelModel.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/NodeLoadTrust.h"
#include "WorkspaceIndexing/WorkspaceSymbolScanner.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::runTask;

namespace {

enum class Put { pipe, socket, device, file };

const char* putName(Put put)
{
    switch (put) {
    case Put::pipe:
        return "a named pipe";
    case Put::socket:
        return "a socket";
    case Put::device:
        return "a link to a device";
    case Put::file:
        return "a regular file";
    }
    return "";
}

// Puts `put` at `path`: a FIFO no one opens, a listening socket, a link to /dev/zero (read forever by
// whoever reads it to its end), or a regular file holding `contents`. Answers the socket's descriptor
// to close afterwards, or -1.
int place(Put put, const QByteArray& path, const QByteArray& contents)
{
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    switch (put) {
    case Put::pipe:
        EXPECT_EQ(::mkfifo(path.constData(), 0644), 0);
        return -1;
    case Put::socket: {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        EXPECT_LT(size_t(path.size()), sizeof address.sun_path);
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(descriptor, 1), 0);
        return descriptor;
    }
    case Put::device:
        EXPECT_EQ(::symlink("/dev/zero", path.constData()), 0);
        return -1;
    case Put::file: {
        QFile file(QFile::decodeName(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return -1;
    }
    }
    return -1;
}

// Runs `road` here (some roads need this thread's event loop) and answers whether it came back in
// time. A watcher meanwhile waits for it; once the time is up it opens `pipe` for writing again and
// again, so that a road waiting for a writer is let go and the test ends. A road still reading a
// device or waiting on a socket cannot be let go: the test binary then ends, saying so.
bool returnsWithoutAWriter(const QByteArray& pipe, const std::string& name, const std::function<void()>& road)
{
    std::atomic<bool> done = false;
    std::atomic<bool> late = false;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        if (done) {
            return;
        }
        late = true;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (!done) {
            const int writer = pipe.isEmpty() ? -1 : ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                std::fprintf(stderr, "%s never came back\n", name.c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    road();
    done = true;
    watcher.join();
    return !late;
}

QString text(const QByteArray& path)
{
    return QFile::decodeName(path);
}

QString git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// A project unpacked from an archive, or a tool that leaves a socket in its folder, can hold what is
// not a file where a file is expected: a FIFO no one writes to, a socket, a link to a device that never
// ends. No road that reads a project's file waits on it or reads it: each comes back promptly and reads
// nothing, and reads the same place when it holds a regular file. The work-tree watcher's lock, which
// the main thread takes, is never held while one is opened (its row asks from another thread).
TEST(ProjectReadIntegrationTest, NoReadOfAProjectWaitsOnWhatIsNotAFile)
{
    struct Road {
        const char* name;
        // Where the road expects a file, below the project folder, and what the control holds.
        QByteArray place;
        QByteArray contents;
        // Runs the road on the project; whether it read the file, when that can be told.
        std::function<std::optional<bool>(const QByteArray& project, const QByteArray& path, Put put)> run;
    };
    const QByteArray hello = "hello\n";
    const auto gitFileNaming = [](const QByteArray& project) {
        QFile dotGit(text(project + "/.git"));
        EXPECT_TRUE(dotGit.open(QIODevice::WriteOnly));
        dotGit.write("gitdir: " + project + "/elsewhere\n");
    };
    const std::vector<Road> roads{
        {"the gate: a file of the project opened for reading", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             QFile opened;
             const bool viaFile = localpathaccess::openForReading(opened, LocalFilePath::fromBytes(path));
             const localpathaccess::WholeFile whole = localpathaccess::readRegularFile(path);
             EXPECT_EQ(viaFile, whole.ok());
             return viaFile && whole.bytes == "hello\n" && opened.readAll() == "hello\n";
         }},
        {"the git folder a .git file names (commondir)", "elsewhere/commondir", "..\n",
         [](const QByteArray& project, const QByteArray& path, Put) -> std::optional<bool> {
             return !gitNamedFolder(path, project + "/elsewhere", "").isEmpty();
         }},
        {"the repository monitor's look at a linked work tree", "elsewhere/commondir", "..\n",
         [&](const QByteArray& project, const QByteArray&, Put) -> std::optional<bool> {
             gitFileNaming(project);
             LocalGitRepositoryMonitor::signature(QUrl::fromLocalFile(text(project)));
             return std::nullopt;
         }},
        {"the work-tree watcher, asked from another thread meanwhile", "elsewhere/commondir", "..\n",
         [&](const QByteArray& project, const QByteArray&, Put) -> std::optional<bool> {
             gitFileNaming(project);
             GitWorkTreeWatcher watcher;
             const quint64 id = watcher.watch(project, [] {});
             // Polled without the event loop: the watcher's own thread does the work.
             for (int tries = 0; tries < 6000 && !watcher.isWalked(id); ++tries) {
                 std::this_thread::sleep_for(10ms);
             }
             EXPECT_TRUE(watcher.isWalked(id));
             watcher.unwatch(id);
             return std::nullopt;
         }},
        {"the text search", "notes.txt", hello,
         [](const QByteArray& project, const QByteArray&, Put) -> std::optional<bool> {
             const FileSystemSearchOutcome outcome = fileTreeSearch::search(
                 project, {}, GitIgnoreMatcher(), 1000, 100, fileContentSearch::makeNeedle(u"hello", false));
             return !outcome.results.isEmpty();
         }},
        {"a .gitignore", ".gitignore", "build/\n",
         [](const QByteArray& project, const QByteArray& path, Put) -> std::optional<bool> {
             Q_UNUSED(project);
             return GitIgnoreMatcher::load(text(path), QString()).isIgnored(u"build", true);
         }},
        {"the index's symbol scan", "notes.py", "def hello():\n    pass\n",
         [](const QByteArray& project, const QByteArray& path, Put) -> std::optional<bool> {
             const WorkspaceIndexedFile file(text(path), QStringLiteral("notes.py"), EditorLanguageIdentifier::python, 22);
             Q_UNUSED(project);
             return !scanWorkspaceSymbols(file).isEmpty();
         }},
        {"a language server's package.json", "node_modules/tool/package.json", "{}\n",
         [](const QByteArray& project, const QByteArray&, Put) -> std::optional<bool> {
             // Trusted only once read: what is not a file is a reason not to run the server.
             return !untrustedNodeModulesFrom(project).has_value();
         }},
        {"the first line of a program, read to tell whether node runs it", "bin/tool", "#!/usr/bin/env node\n",
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             return runByNode(text(path));
         }},
        {"a new file's diff", "notes.txt", hello,
         [](const QByteArray& project, const QByteArray&, Put) -> std::optional<bool> {
             git(text(project), {QStringLiteral("init"), QStringLiteral("--quiet")});
             LocalGitService service(QUrl::fromLocalFile(text(project)));
             const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("notes.txt"))));
             return !diff.files.isEmpty() && !diff.files.first().hunks.isEmpty();
         }},
        {"the editor's load of a file", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put put) -> std::optional<bool> {
             const EditorWorkbenchLoadedText loaded = EditorWorkbenchFileAccess().load(QUrl::fromLocalFile(text(path)));
             // The user is told why: what it is, in so many words.
             const char* said = put == Put::pipe ? "is a named pipe, not a regular file"
                 : put == Put::socket            ? "is a socket, not a regular file"
                 : put == Put::device            ? "is a device, not a regular file"
                                                 : nullptr;
             if (said) {
                 EXPECT_TRUE(loaded.error && loaded.error->contains(QLatin1String(said)))
                     << loaded.error.value_or(QStringLiteral("(no error)")).toStdString();
             }
             return !loaded.error && loaded.text == QStringLiteral("hello\n");
         }},
        {"the editor's load comparing a copy an interrupted save left beside the file", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put put) -> std::optional<bool> {
             // A complete copy of a writer that is gone, of the file's size (a pipe, a socket and a
             // device have none): it is compared with the file, and removed when they are the same.
             const QByteArray copy = path.left(path.lastIndexOf('/') + 1) + atomicfilewrite::temporaryPrefix(path)
                 + "2147483646-AbC123.complete";
             const int descriptor = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             EXPECT_GE(descriptor, 0);
             if (put == Put::file) {
                 EXPECT_EQ(::write(descriptor, "hello\n", 6), 6);
             }
             ::close(descriptor);
             EditorWorkbenchFileAccess().load(QUrl::fromLocalFile(text(path)));
             return !QFile::exists(text(copy));
         }},
        {"the editor's look for a change on disk", "notes.txt", hello,
         [](const QByteArray& project, const QByteArray& path, Put put) -> std::optional<bool> {
             // The file was opened while it was one; then something else took its place.
             const QByteArray first = project + "/first.txt";
             place(Put::file, first, "hello\n");
             EditorWorkbenchFileAccess files;
             const QUrl url = QUrl::fromLocalFile(text(first));
             EXPECT_FALSE(files.load(url).error);
             EXPECT_EQ(::rename(path.constData(), first.constData()), 0);
             const EditorWorkbenchDiskState state = files.diskState(url);
             if (put != Put::file) {
                 EXPECT_EQ(state, EditorWorkbenchDiskState::removed);
             }
             return std::nullopt;
         }},
        {"the workbench's plain read of a file's text", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             return KestrovaStore::readTextFile(QUrl::fromLocalFile(text(path))) == QStringLiteral("hello\n");
         }},
        {"a definition's file, shown in the preview", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             return EditorCoordinator::readPreviewFile(text(path)) == std::optional<QString>(QStringLiteral("hello\n"));
         }},
        {"the references preview of another file", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             EditorReferenceLocation location;
             location.uri = QUrl::fromLocalFile(text(path)).toString(QUrl::FullyEncoded);
             return BasicEditorReferenceEditorPreviewState::externalText(location, std::nullopt) == QStringLiteral("hello\n");
         }},
        {"the search panel's look at a found line", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             const auto match = KestrovaWorkspacePanelModel::searchMatch(text(path), 1, {QStringLiteral("hello"), false});
             return match.length == 5;
         }},
        {"a file moved to another file system", "notes.txt", hello,
         [](const QByteArray&, const QByteArray& path, Put) -> std::optional<bool> {
             QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kestrova-project-read-XXXXXX"));
             EXPECT_TRUE(elsewhere.isValid());
             const QByteArray to = QFile::encodeName(elsewhere.path()) + "/notes.txt";
             try {
                 fileOperations::moveItem(path, to);
             } catch (const FileOperationError&) {
                 return false;
             }
             struct stat moved {};
             EXPECT_EQ(::lstat(to.constData(), &moved), 0);
             QFile file(text(to));
             return S_ISREG(moved.st_mode) && file.open(QIODevice::ReadOnly) && file.readAll() == "hello\n";
         }},
    };

    for (const Road& road : roads) {
        for (const Put put : {Put::pipe, Put::socket, Put::device, Put::file}) {
            const std::string name = std::string(road.name) + ", given " + putName(put);
            SCOPED_TRACE(name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QByteArray project = QFile::encodeName(dir.path()) + "/project";
            ASSERT_TRUE(QDir().mkpath(text(project)));
            const QByteArray path = project + '/' + road.place;
            const int socket = place(put, path, road.contents);
            std::optional<bool> read;
            EXPECT_TRUE(returnsWithoutAWriter(put == Put::pipe ? path : QByteArray(), name,
                                              [&] { read = road.run(project, path, put); }));
            if (read) {
                EXPECT_EQ(*read, put == Put::file);
            }
            if (socket >= 0) {
                ::close(socket);
            }
        }
    }
}

// A project's file the application parses is read only within its bound: given a file of 20 MB that
// starts with what the road looks for, each road comes back having taken nothing from it, but for
// the roads that read a first line alone, which take that line; the same start in a small file is
// the control. (What is not a regular file is the test above.)
TEST(ProjectReadIntegrationTest, AFileTheApplicationParsesIsReadOnlyWithinItsBound)
{
    struct Road {
        const char* name;
        // Where the road expects the file, below the project folder, and how the file starts.
        QByteArray place;
        QByteArray start;
        // Whether it reads the first line alone.
        bool firstLineOnly;
        // Runs the road on the project; whether it took what the file starts with.
        std::function<bool(const QByteArray& project, const QByteArray& path)> run;
    };
    const QByteArray hello = "hello\n";
    const std::vector<Road> roads{
        {"a .gitignore (1 MiB)", ".gitignore", "build/\n", false,
         [](const QByteArray&, const QByteArray& path) {
             return GitIgnoreMatcher::load(text(path), QString()).isIgnored(u"build", true);
         }},
        {"the index's symbol scan (8 MiB)", "notes.py", "def hello():\n    pass\n", false,
         [](const QByteArray&, const QByteArray& path) {
             const WorkspaceIndexedFile file(text(path), QStringLiteral("notes.py"), EditorLanguageIdentifier::python,
                                             QFileInfo(text(path)).size());
             return !scanWorkspaceSymbols(file).isEmpty();
         }},
        {"a language server's package.json in node_modules (4 MiB)", "node_modules/tool/package.json", "{}\n", false,
         [](const QByteArray& project, const QByteArray&) { return !untrustedNodeModulesFrom(project).has_value(); }},
        {"the package.json of a TypeScript given to its server (4 MiB)", "typescript/package.json",
         "{\"version\": \"5.4.5\"}\n", false,
         [](const QByteArray& project, const QByteArray&) {
             const QByteArray script = project + "/typescript/lib/tsserver.js";
             place(Put::file, script, "// server\n");
             return !refusedByTypeScriptServer(text(script)).has_value();
         }},
        {"a new file's diff (8 MiB)", "notes.txt", hello, false,
         [](const QByteArray& project, const QByteArray&) {
             git(text(project), {QStringLiteral("init"), QStringLiteral("--quiet")});
             LocalGitService service(QUrl::fromLocalFile(text(project)));
             const GitDiffSnapshot diff = runTask(service.diff(GitDiffScope::unstaged(QStringLiteral("notes.txt"))));
             return !diff.files.isEmpty() && !diff.files.first().hunks.isEmpty();
         }},
        {"the search panel's look at a found line (what the search reads)", "notes.txt", hello, false,
         [](const QByteArray&, const QByteArray& path) {
             return KestrovaWorkspacePanelModel::searchMatch(text(path), 1, {QStringLiteral("hello"), false}).length == 5;
         }},
        {"the references preview of another file (8 MiB)", "notes.txt", hello, false,
         [](const QByteArray&, const QByteArray& path) {
             EditorReferenceLocation location;
             location.uri = QUrl::fromLocalFile(text(path)).toString(QUrl::FullyEncoded);
             return BasicEditorReferenceEditorPreviewState::externalText(location, std::nullopt) == QStringLiteral("hello\n");
         }},
        {"a definition's file, shown in the preview (8 MiB)", "notes.txt", hello, false,
         [](const QByteArray&, const QByteArray& path) { return EditorCoordinator::readPreviewFile(text(path)).has_value(); }},
        {"the git folder a .git file names (commondir, its first line)", "elsewhere/commondir", "..\n", true,
         [](const QByteArray& project, const QByteArray& path) {
             return !gitNamedFolder(path, project + "/elsewhere", "").isEmpty();
         }},
        {"the first line of a program, read to tell whether node runs it", "bin/tool", "#!/usr/bin/env node\n", true,
         [](const QByteArray&, const QByteArray& path) { return runByNode(text(path)); }},
    };

    // Blank lines: they change nothing any of the roads looks for.
    QByteArray filler(20'000'000, ' ');
    for (qsizetype at = 99; at < filler.size(); at += 100) {
        filler[at] = '\n';
    }
    for (const Road& road : roads) {
        for (const bool large : {false, true}) {
            const std::string name = std::string(road.name) + (large ? ", 20 MB" : ", a small file");
            SCOPED_TRACE(name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QByteArray project = QFile::encodeName(dir.path()) + "/project";
            ASSERT_TRUE(QDir().mkpath(text(project)));
            const QByteArray path = project + '/' + road.place;
            place(Put::file, path, large ? road.start + filler.left(filler.size() - road.start.size()) : road.start);
            EXPECT_EQ(road.run(project, path), !large || road.firstLineOnly);
        }
    }
}
