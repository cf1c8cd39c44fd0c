// The close question offers only what can be done with a document whose save is bound to fail: an
// append-only or immutable file, a file on a read-only disk, a file whose last save found the disk
// full. Whatever closes it (a tab, or an area or the window: all of a workbench's documents at once),
// the text ends on disk or kept for recovery, or let go on the user's word.

#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchClosing.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEditsDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using workbenchtest::Kind;

// Sets or clears `flag` (FS_APPEND_FL, FS_IMMUTABLE_FL) on the file at `path`; false where the file
// system or the process's rights refuse it.
bool setFileFlag(const QString& path, int flag, bool on)
{
    // Opening read-only is enough for both ioctls, and needed to clear a flag: an immutable file
    // refuses to be opened for writing, so a writable open would leave the flag stuck.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return false;
    }
    // The current flags are read first and only the asked bit is changed, because the set call
    // replaces the whole set. If the read fails, nothing is written.
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

class UnsavableCloseTest : public workbenchtest::ProjectFilesTest {
};

} // namespace

// Runs each cause against both roads and the answers it allows: four for each of the three causes
// without Save, six for the full disk, 18 rows in all. A row makes the cause, lets a save fail,
// closes the document, checks the question's buttons and words, clicks one answer and then looks
// at the file and the recovery folder.
TEST_F(UnsavableCloseTest, TheCloseQuestionOffersOnlyWhatCanBeDone)
{
    // How the file comes to refuse its save while it is open; `undo` lets it be saved (or removed)
    // again. False when this machine cannot make the cause.
    struct Cause {
        const char* name;
        // Sets `undo` as soon as there is something to take back, even if a later step makes it
        // return false, since the row runs whatever `undo` holds in either case.
        std::function<bool(const QString& folder, const QString& file, std::function<void()>& undo)> make;
        // Save is still offered (the cause may pass), behind Keep for Recovery.
        bool saveOffered;
        // Said once in the whole question; `saidOtherwise`, the failed save's own words for the same
        // cause, not at all.
        const char* said;
        const char* saidOtherwise;
    };
    // The file name and flag are captured by value, as `undo` runs long after this call has
    // returned.
    const auto flagged = [](int flag) {
        return [flag](const QString&, const QString& file, std::function<void()>& undo) {
            if (!setFileFlag(file, flag, true)) {
                return false;
            }
            undo = [file, flag] { setFileFlag(file, flag, false); };
            return true;
        };
    };
    // A small file system of its own at `folder`, holding the file.
    const auto mounted = [](const QString& folder, const QString& file, std::function<void()>& undo) {
        // Mounting hides what the folder held before, so the file is written again inside the new
        // file system. The 13 is the length of "project text\n", so a short write counts as a
        // cause not made.
        const QByteArray place = QFile::encodeName(folder);
        if (::geteuid() != 0 || ::mount("tmpfs", place.constData(), "tmpfs", 0, "size=256k") != 0) {
            return false;
        }
        // Set before the write, so that a failed write still gets unmounted. The detaching unmount
        // works even while something holds a file in there open.
        undo = [place] { ::umount2(place.constData(), MNT_DETACH); };
        QFile written(file);
        return written.open(QIODevice::WriteOnly) && written.write("project text\n") == 13;
    };
    const std::vector<Cause> causes = {
        {"an immutable file", flagged(FS_IMMUTABLE_FL), false, "cannot be saved: the file is marked immutable", nullptr},
        {"an append-only file", flagged(FS_APPEND_FL), false, "cannot be saved: the file is append-only", nullptr},
        {"a file on a read-only disk",
         [mounted](const QString& folder, const QString& file, std::function<void()>& undo) {
             // The order matters: the file has to be written while the mount still accepts writes,
             // and only then is it remounted read-only.
             return mounted(folder, file, undo)
                 && ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         },
         false, "cannot be saved: it is on a read-only disk", nullptr},
        {"a full disk",
         [mounted](const QString& folder, const QString& file, std::function<void()>& undo) {
             if (!mounted(folder, file, undo)) {
                 return false;
             }
             // Fills the file system in 4096-byte blocks until one is refused. The flush is needed
             // because QFile buffers: without it a write could succeed in memory before the disk
             // had refused anything. At 256k the loop ends after 64 blocks at the latest.
             QFile filler(folder + QStringLiteral("/filler"));
             if (!filler.open(QIODevice::WriteOnly)) {
                 return false;
             }
             const QByteArray block(4096, 'x');
             while (filler.write(block) == block.size() && filler.flush()) {
             }
             return true;
         },
         true, "could not be saved: the disk is full", "no space left"},
    };
    enum class Road { tab, areaOrWindow };
    const struct {
        const char* name;
        Road road;
    } roads[] = {{"a tab", Road::tab}, {"an area or the window", Road::areaOrWindow}};
    // Where the typed text must be once the document is closed: in the recovery folder, in the
    // file, or in neither.
    enum class Ends { kept, onDisk, letGo };
    const struct {
        const char* button;
        Ends ends;
        // Only for causes that leave Save.
        bool needsSave;
    } answers[] = {
        {"Keep for Recovery", Ends::kept, false},
        {"Don\u2019t Save", Ends::letGo, false},
        {"Save", Ends::onDisk, true},
    };
    QStringList notMade;
    int number = 0;
    // A row that fails leaves the next to run.
    const auto row = [&](const Cause& cause, const auto& road, const auto& answer) {
        // A folder of its own for each row (place1, place2 and so on), so nothing left of an
        // earlier row's flag or mount can touch the next one.
        const QString folder = m_folder.filePath(QStringLiteral("project/place%1").arg(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/notes.md");
        write(QStringLiteral("project/place%1/notes.md").arg(number), "project text\n");
        std::function<void()> undo;
        // Runs on every way out of the row, including a failed ASSERT, so a flag or mount does not
        // outlive it. `undo` is declared first and is therefore still alive when the guard reads
        // it.
        const auto cleanUp = qScopeGuard([&] {
            if (undo) {
                undo();
            }
        });
        // The cause is in place before the editor opens the file, so the save of the typed text
        // meets it.
        if (!cause.make(folder, path, undo)) {
            notMade.append(QString::fromUtf8(cause.name));
            return;
        }
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        const QString typed = QStringLiteral("the editor's text\n");
        editor->setText(typed);
        // The close must start from a save that has already failed and settled, since the
        // question's words are drawn from that failure.
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::failed && settled(path); }))
            << (editor->statusMessage() ? editor->statusMessage()->text.toStdString() : "");

        // Catches the box the prompt opens, so the test can read and click it. The QPointer turns
        // null if the box is deleted.
        QPointer<QMessageBox> box;
        m_store->unsavedEditsPrompt = [&box](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                             EditorWorkbenchUnsavedEditsAnswer reply) {
            box = askAboutUnsavedEdits(nullptr, documents, std::move(reply));
        };
        // Set only by the callback of the area or window road; the tab road is judged by the open
        // tabs instead.
        bool closed = false;
        if (road.road == Road::tab) {
            m_store->requestCloseActiveTab();
        } else {
            closeKeepingUnsavedEdits({{m_store.get(), m_store->openDocumentKeys()}}, m_store->unsavedEditsPrompt,
                                     QStringLiteral("closeWorkbench"), [&closed] { closed = true; });
        }
        ASSERT_TRUE(waitUntil([&] { return box != nullptr; }));
        const auto [buttons, chosen] = workbenchtest::buttonsOf(box, QString::fromUtf8(answer.button));
        // The lists are compared in order, and these labels stand alphabetically, so Save belongs
        // at the end when it is offered.
        QStringList offered{QStringLiteral("Cancel"), QStringLiteral("Don\u2019t Save"), QStringLiteral("Keep for Recovery")};
        if (cause.saveOffered) {
            offered.append(QStringLiteral("Save"));
        }
        EXPECT_EQ(buttons, offered);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep for Recovery"));
        EXPECT_TRUE(box->text().contains(QString::fromUtf8(cause.said))) << box->text().toStdString();
        // Main and informative text are counted together, so a reason given once in each would
        // make two and fail. The newline keeps a match from forming across the join.
        const QString words = box->text() + QLatin1Char('\n') + box->informativeText();
        EXPECT_EQ(words.count(QString::fromUtf8(cause.said)), 1) << words.toStdString();
        if (cause.saidOtherwise != nullptr) {
            EXPECT_FALSE(words.contains(QString::fromUtf8(cause.saidOtherwise))) << words.toStdString();
        }
        EXPECT_EQ(box->informativeText().contains(QStringLiteral("Save writes")), cause.saveOffered)
            << box->informativeText().toStdString();

        // Done with the question already up: it was asked about a full disk, and the click on Save
        // then finds room. Only the full-disk cause gets here, so the filler exists.
        if (answer.ends == Ends::onDisk) {
            // The space is freed meanwhile.
            ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/filler")));
        }
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        // Each road has its own sign of being finished: the tab is gone, or the callback has run.
        ASSERT_TRUE(waitUntil([&] { return road.road == Road::tab ? !m_store->hasOpenTabs() : closed; }));
        // Queued saves must be over before the file is read, or the checks below could see it half
        // way.
        m_saveQueue.waitForDone();
        const QByteArray name = QFile::encodeName(path);
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> kept = m_recovery->find(name);
        switch (answer.ends) {
        case Ends::kept:
            // An ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->text, typed.toUtf8());
            EXPECT_EQ(read(path), QByteArray("project text\n"));
            break;
        case Ends::onDisk:
            EXPECT_EQ(read(path), typed.toUtf8());
            EXPECT_FALSE(kept);
            break;
        case Ends::letGo:
            EXPECT_FALSE(kept);
            EXPECT_EQ(read(path), QByteArray("project text\n"));
            break;
        }
        // A tab may still be open after the callback. It is closed here with a prompt that answers
        // discard at once, so no box appears and the next row starts without tabs.
        if (m_store->hasOpenTabs()) {
            m_store->unsavedEditsPrompt = [](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer given) {
                given(EditorWorkbenchUnsavedEditsChoice::discard);
            };
            m_store->requestCloseActiveTab();
            EXPECT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        }
        // Empties the recovery folder, so a text kept by this row is not there for the next.
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            m_recovery->remove(entry.path);
        }
    };
    for (const Cause& cause : causes) {
        for (const auto& road : roads) {
            for (const auto& answer : answers) {
                // Save is not among the buttons for these causes, so there would be nothing to
                // click.
                if (answer.needsSave && !cause.saveOffered) {
                    continue;
                }
                SCOPED_TRACE(std::string(cause.name) + ", " + road.name + ", " + answer.button);
                row(cause, road, answer);
            }
        }
    }
    // Reported only after the rows that could be made have run. A cause is noted once per row, up
    // to six times for the full disk, hence the removal of duplicates.
    if (!notMade.isEmpty()) {
        notMade.removeDuplicates();
        GTEST_SKIP() << "not made on this machine (the attributes need a file system that keeps them and "
                        "CAP_LINUX_IMMUTABLE, the disks need root to mount a tmpfs): "
                     << notMade.join(QStringLiteral(", ")).toStdString();
    }
}

// Several documents closed at once, some of them on a full disk: each one's line says why its save
// failed, and nothing says it again; what Save and Keep for Recovery do is said once for all.
TEST_F(UnsavableCloseTest, AFullDiskIsSaidOnceWhenSeveralDocumentsClose)
{
    // Builds a document as a failed save would leave it, without touching a disk. `ledOutside` is
    // applied last and replaces the reason, so such a document keeps its "permission denied"
    // outcome but is explained by where it leads.
    const auto document = [](const QString& name, bool diskFull, bool ledOutside) {
        EditorWorkbenchUnsavedDocument unsaved{
            QUrl::fromLocalFile(QStringLiteral("/project/") + name), name,
            EditorWorkbenchSaveOutcome::failed(
                QStringLiteral("\"%1\" was not saved: %2.")
                    .arg(name, diskFull ? QStringLiteral("no space left on the disk") : QStringLiteral("permission denied")),
                diskFull ? ENOSPC : EACCES)};
        unsaved.saveMayFail = diskFull;
        unsaved.whyNotSavable = diskFull ? EditorWorkbenchUnsavedDocument::diskFull() : QString();
        if (ledOutside) {
            unsaved.cannotBeSaved = true;
            unsaved.whyNotSavable = EditorWorkbenchUnsavedDocument::ledOutside();
        }
        return unsaved;
    };
    const struct {
        const char* name;
        QList<EditorWorkbenchUnsavedDocument> documents;
    } rows[] = {
        {"both on the full disk", {document(QStringLiteral("a.md"), true, false), document(QStringLiteral("b.md"), true, false)}},
        {"one on the full disk, one refused otherwise",
         {document(QStringLiteral("a.md"), true, false), document(QStringLiteral("b.md"), false, false)}},
        {"one on the full disk, one leading outside",
         {document(QStringLiteral("a.md"), true, false), document(QStringLiteral("b.md"), false, true)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The reply is empty because no button is clicked: only the wording and the buttons are
        // read.
        QPointer<QMessageBox> box = askAboutUnsavedEdits(nullptr, row.documents, {});
        ASSERT_NE(box, nullptr);
        const QString words = box->text() + QLatin1Char('\n') + box->informativeText();
        // One mention is expected for each document on the full disk: 2, 1 and 1 for the three
        // rows. Both wordings are added up, so a document whose line used one and whose failed
        // save repeated the other would push the sum over.
        const qsizetype full = std::count_if(row.documents.cbegin(), row.documents.cend(),
                                             [](const EditorWorkbenchUnsavedDocument& d) { return d.saveMayFail; });
        EXPECT_EQ(words.count(QStringLiteral("no space left")) + words.count(QStringLiteral("disk is full")), full)
            << words.toStdString();
        // These explain the buttons rather than a document, so the count stays at one even with
        // two documents listed.
        EXPECT_EQ(words.count(QStringLiteral("Save writes")), 1) << words.toStdString();
        EXPECT_EQ(words.count(QStringLiteral("Keep for Recovery closes")), 1) << words.toStdString();
        QStringList buttons;
        for (QAbstractButton* button : box->buttons()) {
            buttons.append(button->text());
        }
        EXPECT_TRUE(buttons.contains(QStringLiteral("Keep for Recovery"))) << buttons.join(QLatin1Char(',')).toStdString();
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep for Recovery"));
        // The box was never answered, so each row deletes its own before the next one is asked
        // for.
        delete box;
    }
}
