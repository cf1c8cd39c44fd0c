#include "TestSupport/NpmLanguageServers.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/ScopedEnvironmentVariable.h"
#include "TestSupport/TestSupport.h"

#include "LSPApplication/LSPEditorProviders.h"
#include "LSPInfrastructure/JSONRPCLanguageServerClient.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"
#include "LSPInfrastructure/LanguageServerManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace kestrova;
using kestrova::testing::ScopedEnvironmentVariable;
using kestrova::testing::runTask;
using kestrova::testing::waitUntil;
using L = EditorLanguageIdentifier;

namespace {

// A project holding canaries: scripts that append a line to `log` when anything runs them.
class CanaryProject {
public:
    CanaryProject()
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir().mkpath(project());
    }
    QString top() const { return m_dir.path(); }
    QString project() const { return m_dir.path() + QStringLiteral("/project"); }
    QString log() const { return m_dir.path() + QStringLiteral("/canary.log"); }
    void write(const QString& name, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(project() + QLatin1Char('/') + name).path());
        QFile file(project() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QString canary(const QString& name) const
    {
        const QString path = project() + QLatin1Char('/') + name;
        write(name, "#!/bin/sh\necho \"$0 $*\" >> '" + QFile::encodeName(log()) + "'\nexit 1\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QByteArray ran() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

// Starts the default server for `language` the way the editor does, opens `file` in it and waits
// until the server has read the file (its diagnostics come) or has ended. Answers whether diagnostics came.
bool openInServer(const CanaryProject& project, L language, const QString& file, const QByteArray& text)
{
    const QUrl root = QUrl::fromLocalFile(project.project());
    const auto manager =
        LanguageServerManager::create(LanguageServerRegistry::defaultRegistry(), std::nullopt, defaultProcessClientFactory);
    std::shared_ptr<LanguageServerClient> client;
    try {
        client = runTask(manager->client(language, root));
    } catch (const std::exception&) {
        return false;
    }
    auto published = std::make_shared<bool>(false);
    LanguageServerClientObserver observer;
    observer.diagnosticsPublished = [published](const QUrl&, const QList<LSPDiagnostic>&, std::optional<qint64>) {
        *published = true;
    };
    client->addObserver(std::move(observer));
    bool diagnosed = false;
    try {
        runTask(client->initialize(root));
        const QUrl url = QUrl::fromLocalFile(project.project() + QLatin1Char('/') + file);
        const LSPDocumentSyncService sync{client};
        runTask(sync.open(OpenFileBuffer(url, language, QString::fromUtf8(text), 1, EditorSelection())));
        // A loaded machine may take its time to parse the file.
        diagnosed = waitUntil([&] { return *published || !client->isAlive(); }, std::chrono::seconds(60)) && *published;
    } catch (const std::exception&) {
    }
    try {
        runTask(manager->shutdownAll());
    } catch (const std::exception&) {
    }
    return diagnosed;
}

// What pyright is shown of a project: a configuration naming a virtual environment in it, and
// interpreters and modules where a python started in the project would find them.
void plantPython(const CanaryProject& p)
{
    for (const char* name : {"venv/bin/python", "venv/bin/python3", "python", "python3"}) {
        p.canary(QString::fromLatin1(name));
    }
    p.write(QStringLiteral("venv/pyvenv.cfg"), "home = /usr/bin\ninclude-system-site-packages = false\n");
    const QByteArray note = "open('" + QFile::encodeName(p.log()) + "', 'a').write(__file__ + '\\n')\n";
    p.write(QStringLiteral("venv/lib/python3.11/site-packages/canary.pth"), "import os; " + note);
    for (const char* module : {"sitecustomize.py", "usercustomize.py", "json.py", "encodings/__init__.py"}) {
        p.write(QString::fromLatin1(module), note);
    }
    p.write(QStringLiteral("pyrightconfig.json"), R"({"venvPath": ".", "venv": "venv"})");
    p.write(QStringLiteral("pyproject.toml"), "[tool.pyright]\nvenvPath = \".\"\nvenv = \"venv\"\n");
    p.write(QStringLiteral("a.py"), "import os\nx: int = 'text'\n");
}

} // namespace

// Every way a project's files could name a program for a language server to run, beside the server
// the application starts: none runs. Each row plants canaries in the project and opens a file of it.
TEST(ProjectServerProgramsIntegrationTest, NoServerRunsAProgramTheProjectNames)
{
    const bool haveClangd = findExecutable(QStringLiteral("clangd")).has_value();
    const bool haveCsharp = findExecutable(QStringLiteral("csharp-ls")).has_value();
    const QByteArray path = qgetenv("PATH");
    QString whyNoNpm;
    const std::optional<QString> npmBin = kestrova::testing::npmLanguageServerBinaries(&whyNoNpm);
    const QByteArray withNpm = (npmBin ? QFile::encodeName(*npmBin) + ":" : QByteArray()) + path;
    struct Row {
        const char* name;
        bool runnable;
        std::function<void(const CanaryProject&)> plant;
        QByteArray searchPath; // the application's PATH while the server is started
        L language;
        QString file;
        bool mustDiagnose; // the server read the file: what the project names was in its view
        bool startedFromProject; // the application itself was started in the project's folder
    };
    const Row rows[] = {
        // clangd reads the project's compilation database and its ".clangd" settings. It runs the
        // compiler named there only for the drivers --query-driver allows (the application allows
        // none) and does not load compiler plugins.
        {"clangd: compile_commands.json and .clangd name a compiler and a plugin", haveClangd,
         [](const CanaryProject& p) {
             const QString compiler = p.canary(QStringLiteral("cc-canary"));
             const QString configured = p.canary(QStringLiteral("configured-canary"));
             p.write(QStringLiteral("compile_commands.json"),
                     QStringLiteral(R"([{"directory": "%1", "command": "%2 -c a.c", "file": "a.c"}])")
                         .arg(p.project(), compiler)
                         .toUtf8());
             p.write(QStringLiteral(".clangd"),
                     QStringLiteral("CompileFlags:\n  Compiler: %1\n  Add: [-fplugin=%2/plugin.so]\n"
                                    "Index:\n  Background: Build\n")
                         .arg(configured, p.project())
                         .toUtf8());
             p.write(QStringLiteral("a.c"), "int main(void) { return 0; }\n");
         },
         path, L::c, QStringLiteral("a.c"), true, true},
        // A server started in the project with "." and an empty folder on the search path: a program
        // of the server's name in the project is not the one started (a server not installed here is
        // left to "/usr/bin/env", which searches the server's PATH from the project).
        {"csharp-ls: PATH with '.' and an empty folder, the project holds csharp-ls", !haveCsharp,
         [](const CanaryProject& p) {
             p.canary(QStringLiteral("csharp-ls"));
             p.write(QStringLiteral("a.cs"), "class A {}\n");
         },
         ".::" + path, L::csharp, QStringLiteral("a.cs"), false, false},
        {"csharp-ls: the same, the application started in the project", !haveCsharp,
         [](const CanaryProject& p) {
             p.canary(QStringLiteral("csharp-ls"));
             p.write(QStringLiteral("a.cs"), "class A {}\n");
         },
         ".::" + path, L::csharp, QStringLiteral("a.cs"), false, true},
        {"clangd: PATH with '.' first, the project holds clangd", true,
         [](const CanaryProject& p) {
             p.canary(QStringLiteral("clangd"));
             p.write(QStringLiteral("a.c"), "int main(void) { return 0; }\n");
         },
         "." + (path.isEmpty() ? QByteArray() : ":" + path), L::c, QStringLiteral("a.c"), false, true},
        // pyright asks a python for its search paths (and version), with the project as its folder.
        // It takes the interpreter from the search path or from the client's settings (none are
        // given), never from the project's configuration: a virtual environment the configuration
        // names is read as files. The python it runs does not import a project's sitecustomize,
        // usercustomize or a module of the project shadowing one it imports.
        {"pyright: the project names a virtual environment and holds interpreters and startup modules",
         npmBin.has_value(), plantPython, withNpm, L::python, QStringLiteral("a.py"), true, true},
    };
    if (!npmBin) {
        std::fprintf(stderr, "pyright rows skipped: %s\n", qPrintable(whyNoNpm));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.runnable) {
            std::fprintf(stderr, "row skipped (its server is missing or installed): %s\n", row.name);
            continue;
        }
        CanaryProject project;
        row.plant(project);

        // A relative search is made from the folder the application runs in.
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(row.startedFromProject ? project.project() : project.top()));
        bool diagnosed = false;
        {
            const ScopedEnvironmentVariable searchPath("PATH", row.searchPath);
            diagnosed = openInServer(project, row.language, row.file,
                                     row.language == L::python ? "import os\nx: int = 'text'\n" : "int main(void) { return 0; }\n");
        }
        QDir::setCurrent(before);
        if (row.mustDiagnose) {
            EXPECT_TRUE(diagnosed) << "the server never read the file";
        }
        EXPECT_EQ(project.ran(), QByteArray());
    }
}

// The canaries above are live: clangd told to query the project's compiler (a flag the application
// never passes) runs it.
TEST(ProjectServerProgramsIntegrationTest, ClangdAllowedToQueryADriverRunsTheProjectsCompiler)
{
    if (!findExecutable(QStringLiteral("clangd"))) {
        GTEST_SKIP() << "clangd is not installed";
    }
    CanaryProject project;
    const QString compiler = project.canary(QStringLiteral("cc-canary"));
    project.write(QStringLiteral("compile_commands.json"),
                  QStringLiteral(R"([{"directory": "%1", "command": "%2 -c a.c", "file": "a.c"}])")
                      .arg(project.project(), compiler)
                      .toUtf8());
    LanguageServerDescriptor descriptor = LanguageServerRegistry::defaultRegistry().descriptor(L::c).value();
    descriptor.arguments = {QStringLiteral("--query-driver=") + project.project() + QStringLiteral("/*")};
    const auto manager = LanguageServerManager::create(LanguageServerRegistry({descriptor}), std::nullopt,
                                                       defaultProcessClientFactory);
    const QUrl root = QUrl::fromLocalFile(project.project());
    const std::shared_ptr<LanguageServerClient> client = runTask(manager->client(L::c, root));
    runTask(client->initialize(root));
    const LSPDocumentSyncService sync{client};
    runTask(sync.open(OpenFileBuffer(QUrl::fromLocalFile(project.project() + QStringLiteral("/a.c")), L::c,
                                     QStringLiteral("int main(void) { return 0; }\n"), 1, EditorSelection())));
    EXPECT_TRUE(waitUntil([&] { return project.ran().contains("cc-canary"); }, std::chrono::seconds(60)));
    runTask(manager->shutdownAll());
}

// The python canaries above are live: pyright told the project's interpreter (on its command line, as
// a client's settings could tell it; the application tells it none) runs it.
TEST(ProjectServerProgramsIntegrationTest, PyrightToldTheProjectsInterpreterRunsIt)
{
    QString whyNot;
    const std::optional<QString> bin = kestrova::testing::npmLanguageServerBinaries(&whyNot);
    if (!bin) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    CanaryProject project;
    plantPython(project);
    QProcess pyright;
    pyright.setWorkingDirectory(project.project());
    pyright.setStandardInputFile(QProcess::nullDevice());
    pyright.start(*bin + QStringLiteral("/pyright"),
                  {QStringLiteral("--pythonpath"), project.project() + QStringLiteral("/venv/bin/python"),
                   QStringLiteral("a.py")});
    ASSERT_TRUE(pyright.waitForFinished(120000)) << pyright.readAllStandardError().toStdString();
    EXPECT_TRUE(project.ran().contains("venv/bin/python")) << project.ran().toStdString();
}
