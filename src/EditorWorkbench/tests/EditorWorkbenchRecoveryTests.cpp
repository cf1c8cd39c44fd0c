// Editor texts that are not on disk outlive the process in a private recovery folder, and the next
// read of their file offers them.

#include "EditorWorkbenchRecoveryFixture.h"

using namespace kestrova;
using namespace kestrova::recoverytest;

namespace {

// As nobody, with the recovery folder `state`/recovered: saves many lines over the file at `path` and
// reports 'r' halfway through writing the file itself, where it waits to be killed.
KESTROVA_TEST_CHILD(writesHalfTheFileAsNobody)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(0));
    if (!workbenchtest::becomeUser(QStringLiteral("nobody"))) {
        return 2;
    }
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(arguments.value(1)),
                                                                                  QByteArrayLiteral("recovered")));
    files.load(url);
    files.setWriteFunction([report](int descriptor, const char* bytes, size_t count) -> ssize_t {
        [[maybe_unused]] const ssize_t half = ::write(descriptor, bytes, count / 2);
        return workbenchtest::answerAndStay(report, 'r');
    });
    files.write(url, QString(QStringLiteral("level = 2\n")).repeated(1000));
    return 3;
}

// As nobody, with the recovery folder `state`/recovered: 'y' when the file at `path` comes with the
// text writesHalfTheFileAsNobody saved offered, 'n' when not.
KESTROVA_TEST_CHILD(isOfferedNobodysTextAsNobody)(const QStringList& arguments, int report)
{
    if (!workbenchtest::becomeUser(QStringLiteral("nobody"))) {
        return 2;
    }
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(arguments.value(1)),
                                                                                  QByteArrayLiteral("recovered")));
    const EditorWorkbenchLoadedText loaded = files.load(QUrl::fromLocalFile(arguments.value(0)));
    const bool offered = loaded.recovered && loaded.recovered->text == QString(QStringLiteral("level = 2\n")).repeated(1000);
    return workbenchtest::answerAndStay(report, offered ? 'y' : 'n', false);
}

// Instance A on the home folder `home`: its save of the file at `path` is held back (the file changed
// outside, at `path`), so its text is kept; 'k' when it was, and then it runs on until it is killed.
KESTROVA_TEST_CHILD(holdsATextBack)(const QStringList& arguments, int report)
{
    const QString path = arguments.value(1);
    const QUrl url = QUrl::fromLocalFile(path);
    const auto files = instanceOn(arguments.value(0));
    files->load(url);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("changed outside\n") != 16) {
        return 1;
    }
    file.close();
    const bool kept = files->write(url, QStringLiteral("A's text\n")).kind == Kind::changedOutside;
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n');
}

// An earlier launch on the home folder `home` keeps a text for the file at `path` and ends: 'k'.
KESTROVA_TEST_CHILD(keepsATextAndEnds)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = instanceOn(arguments.value(0));
    files->load(url);
    const bool kept = files->keepUnsavedText(url, QStringLiteral("from the earlier launch\n")).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

// A launch on the home folder `home` is offered the earlier launch's text for the file at `path`,
// leaves the offer unanswered, types on while its saves fail, and is ended by a signal, which keeps
// what it holds: 'k' when all went so ('o' no offer, 'f' the failed save not as it should be).
KESTROVA_TEST_CHILD(typesOnWhileItsSavesFail)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = instanceOn(arguments.value(0));
    const EditorWorkbenchLoadedText loaded = files->load(url);
    if (!loaded.recovered || loaded.recovered->text != QStringLiteral("from the earlier launch\n")) {
        return workbenchtest::answerAndStay(report, 'o', false);
    }
    files->setWriteFunction([](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    const EditorWorkbenchSaveOutcome outcome = files->write(url, QStringLiteral("on disk\ntyped\n"));
    if (outcome.kind != Kind::failed || !outcome.notKept.isEmpty()) {
        return workbenchtest::answerAndStay(report, 'f', false);
    }
    const bool kept = files->keepUnsavedText(url, QStringLiteral("on disk\ntyped\nand more\n")).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

} // namespace

TEST_F(RecoveryTest, AHeldBackSaveIsKeptPrivatelyUnderItsExactPathAndOfferedUntilSavedOrDiscarded)
{
    // A name that is not UTF-8: the entry records its bytes, not a lookalike.
    const QByteArray nameBytes = QByteArray("caf\xE9 notes.txt");
    const QByteArray pathBytes = QFile::encodeName(m_folder.filePath(QStringLiteral("work"))) + '/' + nameBytes;
    // The path as the editor holds it: its stray byte escaped.
    const QString path = fileNameEncoding::decode(pathBytes);
    // Another program writing the file.
    const auto writeOutside = [&pathBytes](const QByteArray& bytes) {
        const int descriptor = ::open(pathBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(descriptor);
    };
    writeOutside("first\n");
    const QUrl url = localfilepath::fileURL(path);
    ASSERT_FALSE(m_files.load(url).error);
    writeOutside("from the shell\n");

    ASSERT_EQ(m_files.write(url, QStringLiteral("edited in the editor\n")).kind, Kind::changedOutside);
    struct stat folder {};
    ASSERT_EQ(::stat(m_recoveryPath.constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const QList<EditorWorkbenchRecoveryFolder::Entry> entries = m_recovery->entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().path, pathBytes);
    EXPECT_TRUE(entries.first().path.contains(nameBytes));
    EXPECT_EQ(entries.first().text, QByteArray("edited in the editor\n"));

    // The next launch opens the file: the file's text, with the editor's text offered beside it.
    EditorWorkbenchFileAccess next;
    next.setRecoveryFolder(m_recovery);
    const EditorWorkbenchLoadedText loaded = next.load(url);
    EXPECT_EQ(loaded.text, QStringLiteral("from the shell\n"));
    ASSERT_TRUE(loaded.recovered);
    EXPECT_EQ(loaded.recovered->origin, Origin::unsavedEdits);
    EXPECT_EQ(loaded.recovered->text, QStringLiteral("edited in the editor\n"));
    // An autosave of other text meanwhile leaves the offer alone.
    ASSERT_EQ(next.write(url, QStringLiteral("from the shell, typed on\n")).kind, Kind::saved);
    EXPECT_EQ(m_recovery->entries().size(), 1);
    // Kept: gone once the text is on disk.
    next.resolveRecoveredText(url, true);
    ASSERT_EQ(next.write(url, QStringLiteral("edited in the editor\n")).kind, Kind::saved);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
    EXPECT_FALSE(loadAfresh(url).recovered);

    // Discarded: gone at once.
    writeOutside("again\n");
    ASSERT_EQ(next.write(url, QStringLiteral("second edit\n")).kind, Kind::changedOutside);
    EditorWorkbenchFileAccess third;
    third.setRecoveryFolder(m_recovery);
    ASSERT_TRUE(third.load(url).recovered);
    third.resolveRecoveredText(url, false);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
    EXPECT_FALSE(loadAfresh(url).recovered);
}

TEST_F(RecoveryTest, TextsThatReachTheDiskLeaveNothingBehind)
{
    const QString path = write(QStringLiteral("plain.txt"), "one\n");
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_FALSE(m_files.load(url).error);
    // A failed save kept, then saved after all.
    shell(QStringLiteral("rm \"$1\""), path);
    ASSERT_EQ(m_files.write(url, QStringLiteral("two\n")).kind, Kind::removedOutside);
    ASSERT_EQ(m_recovery->entries().size(), 1);
    ASSERT_EQ(m_files.write(url, QStringLiteral("two\n"), EditorWorkbenchSaveMode::overwrite).kind, Kind::saved);
    EXPECT_TRUE(m_recovery->entries().isEmpty());

    // A kept text the file holds by now (written by another editor) is no offer, and goes.
    ASSERT_TRUE(m_recovery->keep(QFile::encodeName(path), "two\n"));
    EXPECT_FALSE(loadAfresh(url).recovered);
    EXPECT_TRUE(m_recovery->entries().isEmpty());

    // The user took the file's text instead.
    m_files.keepUnsavedText(url, QStringLiteral("three\n"));
    ASSERT_EQ(m_recovery->entries().size(), 1);
    m_files.forgetUnsavedText(url);
    EXPECT_TRUE(m_recovery->entries().isEmpty());
}

TEST_F(RecoveryTest, AFileWrittenInPlaceWithoutACopyBesideItIsKeptUntilItsBytesAreOnDisk)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // As nobody: the file is theirs to write, its folder is not; the state folder is theirs.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString path = write(QStringLiteral("shared.cfg"), "level = 1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    const QByteArray state = QFile::encodeName(m_folder.filePath(QStringLiteral("nobody-state")));
    ASSERT_EQ(::mkdir(state.constData(), 0700), 0);
    ASSERT_EQ(::chown(state.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QUrl url = QUrl::fromLocalFile(path);

    pid_t child = 0;
    ASSERT_EQ(workbenchtest::answerInChild("writesHalfTheFileAsNobody", {path, QFile::decodeName(state)}, &child), 'r');
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // Nobody's next launch is offered nobody's text...
    const auto recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(state, QByteArrayLiteral("recovered"));
    EXPECT_EQ(workbenchtest::answerInChild("isOfferedNobodysTextAsNobody", {path, QFile::decodeName(state)}), 'y');
    // ...and no one else takes nobody's folder for their own.
    EditorWorkbenchFileAccess files;
    files.setRecoveryFolder(recovery);
    EXPECT_FALSE(files.load(url).recovered);
}

// Two instances (and two areas of one) share the recovery folder: what one keeps is its own while it
// runs. The other is not offered it, and neither its saves of the file nor its answers to an offer
// remove it; once the writer is gone, the next reader is offered it.
TEST_F(RecoveryTest, KeptTextsBelongToTheInstanceThatKeptThemWhileItRuns)
{
    const QString path = write(QStringLiteral("shared.txt"), "first\n");
    const QUrl url = QUrl::fromLocalFile(path);
    const auto keptTexts = [&] {
        QStringList texts;
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            texts.append(QString::fromUtf8(entry.text));
        }
        return texts;
    };

    const struct {
        const char* name;
        // A in a process of its own, or a second area of this one.
        bool otherProcess;
    } writers[] = {{"another instance", true}, {"another area of this instance", false}};
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        write(QStringLiteral("shared.txt"), "first\n");
        pid_t a = 0;
        std::unique_ptr<EditorWorkbenchFileAccess> area;
        if (writer.otherProcess) {
            // Instance A: its save is held back (the file changed outside), so its text is kept.
            ASSERT_EQ(workbenchtest::answerInChild("holdsATextBack", {m_folder.path(), path}, &a), 'k');
        } else {
            area = anotherInstance();
            area->load(url);
            write(QStringLiteral("shared.txt"), "changed outside\n");
            ASSERT_EQ(area->write(url, QStringLiteral("A's text\n")).kind, Kind::changedOutside);
        }
        ASSERT_EQ(keptTexts(), QStringList{QStringLiteral("A's text\n")});

        // B opens the file while A runs: nothing offered. B's saves and B's own held text leave A's alone.
        const auto b = anotherInstance();
        const EditorWorkbenchLoadedText loaded = b->load(url);
        EXPECT_EQ(loaded.text, QStringLiteral("changed outside\n"));
        EXPECT_FALSE(loaded.recovered);
        ASSERT_EQ(b->write(url, QStringLiteral("B's text\n")).kind, Kind::saved);
        write(QStringLiteral("shared.txt"), "changed again\n");
        ASSERT_EQ(b->write(url, QStringLiteral("B's held text\n")).kind, Kind::changedOutside);
        b->forgetUnsavedText(url);
        b->resolveRecoveredText(url, false);
        EXPECT_EQ(keptTexts(), QStringList{QStringLiteral("A's text\n")});

        if (!writer.otherProcess) {
            // Let go by its own area (the user took the file's text there).
            area->forgetUnsavedText(url);
            EXPECT_TRUE(keptTexts().isEmpty());
            continue;
        }
        // A is killed: the next reader is offered A's text, and its Discard removes it.
        ASSERT_EQ(::kill(a, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(a, &status, 0), a);
        const auto c = anotherInstance();
        const EditorWorkbenchLoadedText after = c->load(url);
        ASSERT_TRUE(after.recovered);
        EXPECT_EQ(after.recovered->text, QStringLiteral("A's text\n"));
        c->resolveRecoveredText(url, false);
        EXPECT_TRUE(keptTexts().isEmpty());
    }
}

// While a recovered text is offered and not answered, the text typed afterwards is the user's latest:
// a failed save of it is kept (never dropped for the offer's sake), and so is what is typed up to an
// end by a signal; the next launch offers that latest text.
TEST_F(RecoveryTest, TextTypedWhileAnOfferIsUnansweredIsKeptWhenItCannotBeSaved)
{
    const QString path = write(QStringLiteral("draft.txt"), "on disk\n");
    const QUrl url = QUrl::fromLocalFile(path);
    // An earlier launch kept a text and ended.
    ASSERT_EQ(workbenchtest::answerInChild("keepsATextAndEnds", {m_folder.path(), path}), 'k');
    // This launch is offered it, leaves the offer unanswered, types on, and its saves fail.
    ASSERT_EQ(workbenchtest::answerInChild("typesOnWhileItsSavesFail", {m_folder.path(), path}), 'k');
    EXPECT_EQ(workbenchtest::readFile(path), QByteArray("on disk\n"));
    // The next launch is offered the latest text.
    const auto next = anotherInstance();
    const EditorWorkbenchLoadedText loaded = next->load(url);
    ASSERT_TRUE(loaded.recovered);
    EXPECT_EQ(loaded.recovered->text, QStringLiteral("on disk\ntyped\nand more\n"));
    // Kept and saved: that text goes; the earlier launch's is still offered, and goes once answered.
    const std::optional<EditorWorkbenchRecoveredText> earlier = next->resolveRecoveredText(url, true);
    ASSERT_EQ(next->write(url, loaded.recovered->text).kind, Kind::saved);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->text, QStringLiteral("from the earlier launch\n"));
    EXPECT_EQ(m_recovery->entries().size(), 1);
    EXPECT_FALSE(next->resolveRecoveredText(url, false));
    EXPECT_TRUE(m_recovery->entries().isEmpty());
}

// Texts kept for one file by several writers that are gone (two instances, two areas of one
// instance, an unanswered older text and a newer failed save): each is offered, newest first, and
// an answer removes only the text that was shown.
TEST_F(RecoveryTest, EveryKeptTextOfAFileIsOfferedInTurnAndAnAnswerRemovesOnlyWhatWasShown)
{
    const QString path = write(QStringLiteral("shared.txt"), "on disk\n");
    const QUrl url = QUrl::fromLocalFile(path);
    const auto keepInChild = [&](const QString& text) {
        return workbenchtest::answerInChild("keepsTheTextAndEnds", {m_folder.path(), path, text});
    };
    const auto keptTexts = [&] {
        QStringList texts;
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            texts.append(QString::fromUtf8(entry.text));
        }
        texts.sort();
        return texts;
    };
    const struct {
        const char* name;
        std::function<void()> leaveTwoTexts;
    } cases[] = {
        {"two instances that ended",
         [&] {
             ASSERT_EQ(keepInChild(QStringLiteral("older\n")), 'k');
             ASSERT_EQ(keepInChild(QStringLiteral("newer\n")), 'k');
         }},
        {"two areas of one instance that ended",
         [&] { ASSERT_EQ(workbenchtest::answerInChild("twoAreasKeepTextsAndEnd", {m_folder.path(), path}), 'k'); }},
        {"an unanswered offer and a newer failed save",
         [&] {
             ASSERT_EQ(keepInChild(QStringLiteral("older\n")), 'k');
             ASSERT_EQ(workbenchtest::answerInChild("failsASaveWhileOffered", {m_folder.path(), path}), 'k');
         }},
    };
    for (const bool keepTheFirst : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (keepTheFirst ? ", the first kept" : ", the first discarded"));
            write(QStringLiteral("shared.txt"), "on disk\n");
            c.leaveTwoTexts();
            ASSERT_EQ(keptTexts(), (QStringList{QStringLiteral("newer\n"), QStringLiteral("older\n")}));

            EditorWorkbenchFileAccess files;
            files.setRecoveryFolder(m_recovery);
            const EditorWorkbenchLoadedText loaded = files.load(url);
            EXPECT_EQ(loaded.text, QStringLiteral("on disk\n"));
            ASSERT_TRUE(loaded.recovered);
            EXPECT_EQ(loaded.recovered->text, QStringLiteral("newer\n"));
            const std::optional<EditorWorkbenchRecoveredText> next = files.resolveRecoveredText(url, keepTheFirst);
            ASSERT_TRUE(next);
            EXPECT_EQ(next->text, QStringLiteral("older\n"));
            if (keepTheFirst) {
                // Kept: saved, and gone once on disk; the older text is still there to be answered.
                ASSERT_EQ(files.write(url, QStringLiteral("newer\n")).kind, Kind::saved);
            }
            EXPECT_EQ(keptTexts(), QStringList{QStringLiteral("older\n")});
            EXPECT_FALSE(files.resolveRecoveredText(url, false));
            EXPECT_TRUE(keptTexts().isEmpty());
            EXPECT_EQ(workbenchtest::readFile(path), keepTheFirst ? QByteArray("newer\n") : QByteArray("on disk\n"));
        }
    }
}

// A text kept by an instance that ended is offered whatever road the next one opens the file by, and
// whatever road the text was kept through: the file's own path, a linked folder, a link to the file,
// a path with ".." on the way. The answer removes it.
TEST_F(RecoveryTest, AKeptTextIsOfferedWhateverRoadLeadsToItsFile)
{
    const QString work = m_folder.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir(work).mkpath(QStringLiteral("proj/sub")));
    const QString path = write(QStringLiteral("proj/k.md"), "on disk\n");
    ASSERT_TRUE(QFile::link(work + QStringLiteral("/proj"), work + QStringLiteral("/lnk")));
    ASSERT_TRUE(QFile::link(path, work + QStringLiteral("/k-link.md")));
    const struct {
        const char* name;
        QString path;
    } roads[] = {
        {"its path", path},
        {"through a linked folder", work + QStringLiteral("/lnk/k.md")},
        {"through a link to the file", work + QStringLiteral("/k-link.md")},
        {"with \"..\" on the way", work + QStringLiteral("/proj/sub/../k.md")},
    };
    for (const auto& kept : roads) {
        for (const auto& opened : roads) {
            SCOPED_TRACE(std::string("kept by ") + kept.name + ", opened by " + opened.name);
            const QString text = QStringLiteral("kept through %1\n").arg(QString::fromUtf8(kept.name));
            ASSERT_EQ(workbenchtest::answerInChild("keepsTheTextAndEnds", {m_folder.path(), kept.path, text}), 'k');

            EditorWorkbenchFileAccess files;
            files.setRecoveryFolder(m_recovery);
            const QUrl url = QUrl::fromLocalFile(opened.path);
            const EditorWorkbenchLoadedText loaded = files.load(url);
            EXPECT_EQ(loaded.text, QStringLiteral("on disk\n"));
            ASSERT_TRUE(loaded.recovered);
            EXPECT_EQ(loaded.recovered->text, text);
            EXPECT_FALSE(files.resolveRecoveredText(url, false));
            EXPECT_TRUE(m_recovery->entries().isEmpty());
            EXPECT_EQ(workbenchtest::readFile(path), QByteArray("on disk\n"));
        }
    }
}

namespace {

// A writer on the home folder `home` keeps "A's text\n" for the file at `path` and runs on until it
// is killed: 'k' when it kept it. With "own", it runs as the first process of a pid namespace of its
// own with its own /proc, as in a sandbox (its id is 1 there, and its start time its own), and ends
// with this routine's process; 's' when no namespace can be had here.
KESTROVA_TEST_CHILD(keepsATextAndStays)(const QStringList& arguments, int report)
{
    if (arguments.value(2) == QStringLiteral("own")) {
        if (::unshare(CLONE_NEWPID) != 0) {
            return workbenchtest::answerAndStay(report, 's', false);
        }
        const pid_t inside = ::fork();
        if (inside < 0) {
            return 1;
        }
        if (inside > 0) {
            int status = 0;
            ::waitpid(inside, &status, 0);
            return 0;
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("proc", "/proc", "proc", 0, nullptr) != 0) {
            workbenchtest::answerAndStay(report, 's', false);
            ::_exit(0);
        }
    }
    const EditorWorkbenchRecoveryFolder folder(QFile::encodeName(arguments.value(0)), QByteArrayLiteral("state/kestrova/recovered-texts"));
    const bool kept = bool(folder.keep(QFile::encodeName(arguments.value(1)), "A's text\n"));
    workbenchtest::answerAndStay(report, kept ? 'k' : 'n');
    ::_exit(0);
}

} // namespace

// A kept text of an instance that still runs is offered to no other instance, whichever pid
// namespace it runs in (a sandboxed instance's id names another process here, or none), and no
// other's Discard removes it; once that instance has ended its text is offered, and Discard removes
// it.
TEST_F(RecoveryTest, TheKeptTextOfARunningInstanceInAnyPidNamespaceIsOfferedOnlyOnceItEnds)
{
    const struct {
        const char* name;
        const char* namespaceOf;
    } writers[] = {{"a writer in a pid namespace of its own", "own"}, {"a writer in this pid namespace", "this"}};
    int number = 0;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const QString path = write(QStringLiteral("held%1.txt").arg(++number), "on disk\n");
        const QByteArray bytes = QFile::encodeName(path);
        kestrova::testing::TestChild a = kestrova::testing::startTestChild("keepsATextAndStays",
                                                                           {m_folder.path(), path, QString::fromLatin1(writer.namespaceOf)});
        const char verdict = kestrova::testing::readAnswer(a);
        if (verdict == 's') {
            ::kill(a.pid, SIGKILL);
            kestrova::testing::waitForTestChild(a);
            ADD_FAILURE() << "no pid namespace to be had here";
            continue;
        }
        ASSERT_EQ(verdict, 'k');
        ASSERT_EQ(m_recovery->entries().size(), 1);

        EXPECT_TRUE(m_recovery->offers(bytes).isEmpty());
        EXPECT_FALSE(loadAfresh(QUrl::fromLocalFile(path)).recovered);
        m_recovery->removeOffered(m_recovery->entries());
        EXPECT_EQ(m_recovery->entries().size(), 1) << "removed while its writer runs";

        ASSERT_EQ(::kill(a.pid, SIGKILL), 0);
        kestrova::testing::waitForTestChild(a);
        ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !m_recovery->offers(bytes).isEmpty(); }));
        const QList<EditorWorkbenchRecoveryFolder::Entry> offered = m_recovery->offers(bytes);
        ASSERT_EQ(offered.size(), 1);
        EXPECT_EQ(offered.first().text, QByteArrayLiteral("A's text\n"));
        m_recovery->removeOffered(offered);
        EXPECT_TRUE(m_recovery->entries().isEmpty());
    }
}
