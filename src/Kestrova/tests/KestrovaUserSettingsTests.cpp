// The user's settings file is read within a bound and never waited on: what is not a regular file at
// its path, or a file past the bound, is taken as absent and the reason is said. Writes put the whole
// file in place and keep what it was (its mode, a link at its name, the keys they do not change).

#include "Kestrova/KestrovaEditorThemeSetting.h"
#include "Kestrova/KestrovaSettingsView.h"
#include "Kestrova/KestrovaShellPrestart.h"
#include "Kestrova/KestrovaUserSettings.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLabel>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::testing::waitUntil;

namespace {

const QString themeKey = QLatin1String(KestrovaEditorThemeSetting::key);

QByteArray settingsPath()
{
    return QFile::encodeName(KestrovaUserSettings::filePath());
}

// A settings file naming the dark theme and a grid, padded with a comment to `size` bytes.
QByteArray settingsOfSize(qint64 size)
{
    QByteArray bytes = "[General]\nkestrova.editor.theme=dark\n\n[launch]\nfirstShellColumns=90\nfirstShellRows=30\n";
    if (size > bytes.size()) {
        bytes += ';' + QByteArray(size - bytes.size() - 2, 'x') + '\n';
    }
    return bytes;
}

void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    QFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs `road` here and answers whether it came back within a generous bound. Once that is past, a
// watcher lets a road waiting on `pipe` go by opening it for writing, so that the test ends.
bool comesBack(const QByteArray& pipe, const std::function<void()>& road)
{
    std::atomic<bool> done = false;
    std::atomic<bool> late = false;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        late = !done;
        while (!done) {
            const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    road();
    done = true;
    watcher.join();
    return !late;
}

class KestrovaUserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(KestrovaUserSettings::filePath()).absolutePath()));
        clear();
    }
    void TearDown() override { clear(); }

    // Nothing at the file's path, and nothing kept from a refused write.
    static void clear()
    {
        const QByteArray path = settingsPath();
        ::unlink(path.constData());
        ::rmdir(path.constData());
        KestrovaUserSettings::useFolder(KestrovaUserSettings::folder());
    }
};

} // namespace

// Every reader of the settings file, given at its path what is not a regular file, a file past the
// bound, and as the controls a file at the bound and a small one: each comes back, takes what is not
// to be read as absent and says why.
TEST_F(KestrovaUserSettingsTest, WhatIsNotARegularFileOrIsPastTheBoundIsReadAsAbsentAndSaysWhy)
{
    struct Situation {
        const char* name;
        std::function<void(const QByteArray& path)> put;
        // What the refusal says after the path; empty when the file is read.
        QString said;
    };
    const std::vector<Situation> situations{
        {"a named pipe no one writes to", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); },
         QStringLiteral(" is a named pipe")},
        {"a link to a device", [](const QByteArray& path) { ASSERT_EQ(::symlink("/dev/zero", path.constData()), 0); },
         QStringLiteral(" is a device")},
        {"a folder", [](const QByteArray& path) { ASSERT_EQ(::mkdir(path.constData(), 0700), 0); },
         QStringLiteral(" is a folder")},
        {"a file of 20 MB", [](const QByteArray& path) { writeFile(path, settingsOfSize(20'000'000)); },
         QStringLiteral(" is larger than 1 MiB (20000000 bytes)")},
        {"a file one byte past the bound",
         [](const QByteArray& path) { writeFile(path, settingsOfSize(KestrovaUserSettings::kMaxFileBytes + 1)); },
         QStringLiteral(" is larger than 1 MiB (1048577 bytes)")},
        {"a file at the bound", [](const QByteArray& path) { writeFile(path, settingsOfSize(KestrovaUserSettings::kMaxFileBytes)); },
         QString()},
        {"a small file", [](const QByteArray& path) { writeFile(path, settingsOfSize(0)); }, QString()},
    };
    struct Reader {
        const char* name;
        // Reads; answers what it took and the reason it was told.
        std::function<std::pair<QString, QString>()> read;
        // What it takes from the file read, and with the file absent.
        QString whenRead;
        QString whenAbsent;
    };
    const std::vector<Reader> readers{
        {"the editor theme's read (windows, palette, settings window)",
         [] {
             QString refusal;
             const QString theme = KestrovaEditorThemeSetting::read(&refusal);
             return std::pair(theme, refusal);
         },
         QStringLiteral("dark"), QStringLiteral("system")},
        {"the first shell's grid, read as the application starts",
         [] {
             const KestrovaUserSettings settings = KestrovaUserSettings::read();
             return std::pair(QString::number(KestrovaShellPrestart::rememberedGuess(settings).columns), settings.refusal());
         },
         QStringLiteral("90"), QString::number(KestrovaShellPrestart::Guess().columns)},
        // A file refused is not written over: what was written holds for the process.
        {"the editor theme's write",
         [] {
             const QString refusal = KestrovaEditorThemeSetting::write(QStringLiteral("githubLight"));
             return std::pair(KestrovaEditorThemeSetting::read(), refusal);
         },
         QStringLiteral("githubLight"), QStringLiteral("githubLight")},
    };
    const QByteArray path = settingsPath();
    for (const Situation& situation : situations) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + ", given " + situation.name);
            clear();
            situation.put(path);
            struct stat before {};
            ASSERT_EQ(::lstat(path.constData(), &before), 0);
            std::pair<QString, QString> answer;
            EXPECT_TRUE(comesBack(path, [&] { answer = reader.read(); }));
            const auto& [taken, refusal] = answer;
            if (situation.said.isEmpty()) {
                EXPECT_EQ(refusal, QString());
                EXPECT_EQ(taken, reader.whenRead);
                continue;
            }
            EXPECT_EQ(refusal, QFile::decodeName(path) + situation.said);
            EXPECT_EQ(taken, reader.whenAbsent);
            struct stat after {};
            ASSERT_EQ(::lstat(path.constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
        }
    }

    // The settings window says why.
    clear();
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    QString shown;
    EXPECT_TRUE(comesBack(path, [&] {
        KestrovaSettingsView view;
        shown = view.editorPane()->fileProblemLabel()->text();
    }));
    EXPECT_EQ(shown, QStringLiteral("Settings file not used: ") + QFile::decodeName(path) + QStringLiteral(" is a named pipe"));
}

// A write puts the whole file in place: the keys it does not change stay, the file keeps its mode,
// and a link at its name (settings kept with the user's other files) stays a link to the file
// written.
TEST_F(KestrovaUserSettingsTest, AWriteKeepsTheFilesModeItsLinkAndItsOtherKeys)
{
    const QByteArray path = settingsPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QByteArray kept = QFile::encodeName(elsewhere.path()) + "/kestrova.conf";
    writeFile(kept, settingsOfSize(0));
    ASSERT_EQ(::chmod(kept.constData(), 0640), 0);

    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to the file" : "the file itself");
        clear();
        const QByteArray file = linked ? kept : path;
        if (linked) {
            ASSERT_EQ(::symlink(kept.constData(), path.constData()), 0);
        } else {
            writeFile(path, settingsOfSize(0));
            ASSERT_EQ(::chmod(path.constData(), 0640), 0);
        }
        EXPECT_EQ(KestrovaEditorThemeSetting::write(QStringLiteral("solarizedLight")), QString());

        struct stat status {};
        ASSERT_EQ(::lstat(path.constData(), &status), 0);
        EXPECT_EQ(S_ISLNK(status.st_mode), linked);
        ASSERT_EQ(::stat(file.constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        const KestrovaUserSettings read = KestrovaUserSettings::read();
        EXPECT_EQ(read.refusal(), QString());
        EXPECT_EQ(read.value(themeKey).toString(), QStringLiteral("solarizedLight"));
        EXPECT_EQ(read.value(QStringLiteral("launch/firstShellColumns")).toInt(), 90);
        EXPECT_EQ(KestrovaShellPrestart::rememberedGuess(read).rows, 30);
    }
}

// Nothing waits on a lock beside the settings file: every reader and writer, given at the lock's
// path a named pipe no one writes to (opening it waits for a writer) or a lock a live process of
// this user holds, comes back, and the writes land.
TEST_F(KestrovaUserSettingsTest, NoReadOrWriteWaitsOnALockBesideTheFile)
{
    struct Lock {
        const char* name;
        std::function<void(const QByteArray& path)> put;
    };
    const std::vector<Lock> locks{
        {"a named pipe no one writes to", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }},
        {"a lock a live process holds (this one)",
         [](const QByteArray& path) {
             writeFile(path, QByteArray::number(qint64(::getpid())) + '\n'
                           + QCoreApplication::applicationName().toUtf8() + '\n'
                           + QSysInfo::machineHostName().toUtf8() + '\n');
         }},
    };
    struct Road {
        const char* name;
        // Reads or writes; answers what is in the settings after it.
        std::function<QString()> run;
        QString expected;
    };
    const std::vector<Road> roads{
        {"the editor theme's write",
         [] {
             EXPECT_EQ(KestrovaEditorThemeSetting::write(QStringLiteral("githubLight")), QString());
             return KestrovaEditorThemeSetting::read();
         },
         QStringLiteral("githubLight")},
        {"the first shell's grid, written once the pane asked",
         [] {
             EXPECT_EQ(KestrovaUserSettings::write({{QStringLiteral("launch/firstShellColumns"), 120}}), QString());
             return QString::number(KestrovaShellPrestart::rememberedGuess(KestrovaUserSettings::read()).columns);
         },
         QStringLiteral("120")},
        {"the editor theme's read", [] { return KestrovaEditorThemeSetting::read(); }, QStringLiteral("dark")},
    };
    const QByteArray path = settingsPath();
    const QByteArray lockPath = path + ".lock";
    for (const Lock& lock : locks) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + ", given " + lock.name);
            clear();
            ::unlink(lockPath.constData());
            writeFile(path, settingsOfSize(0));
            lock.put(lockPath);
            QString answer;
            EXPECT_TRUE(comesBack(lockPath, [&] { answer = road.run(); }));
            EXPECT_EQ(answer, road.expected);
        }
    }
    ::unlink(lockPath.constData());
}
