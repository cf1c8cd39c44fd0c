#pragma once

// A workbench over real files in a temporary folder, saving through the application's file access
// on a one-thread queue of its own as the application does, with short debounces.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cerrno>
#include <memory>

namespace kestrova::workbenchtest {

using Kind = EditorWorkbenchSaveOutcome::Kind;
using kestrova::testing::waitUntil;

// A question's buttons by their words, sorted, and the one with the words `named` (none when absent).
inline std::pair<QStringList, QAbstractButton*> buttonsOf(QMessageBox* box, const QString& named)
{
    QStringList words;
    QAbstractButton* found = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        words.append(button->text());
        found = button->text() == named ? button : found;
    }
    words.sort();
    return {words, found};
}

class FilesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_saveQueue.setMaxThreadCount(1);
        m_store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt, EditorWorkbenchStore::TextLoader(), [](const QUrl&) { return std::optional<QUrl>(); },
            EditorThemeMode::dark, nullptr);
        m_store->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(m_files), EditorWorkbenchFileAccess::documentReloader(m_files));
        useDiskStateReader(EditorWorkbenchFileAccess::diskStateReader(m_files));
        m_store->saveDebounceNanoseconds = 20'000'000;
        m_store->diskCheckDebounceNanoseconds = 10'000'000;
    }

    void TearDown() override
    {
        m_store->closeWorkbench();
        m_saveQueue.waitForDone();
    }

    // Files are compared with what the editor knows of them by `reader`; saved on a queue of their
    // own, as the application does.
    void useDiskStateReader(EditorWorkbenchStore::DiskStateReader reader)
    {
        m_store->setDocumentFiles(
            [this](const QUrl& url, const FrozenText& text, EditorWorkbenchSaveMode mode,
                   EditorWorkbenchStore::WritePlaceCheck mayWriteAt, EditorWorkbenchStore::SaveCompletion completion) {
                m_saveQueue.start([files = m_files, url, text, mode, mayWriteAt = std::move(mayWriteAt),
                                   completion = std::move(completion)] {
                    completion(files->write(url, text, mode, mayWriteAt));
                });
            },
            std::move(reader), EditorWorkbenchFileAccess::fileTextCheck(m_files));
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        return workbenchtest::writeFile(m_folder, name, bytes);
    }

    static QByteArray read(const QString& path)
    {
        return workbenchtest::readFile(path).value_or(QByteArray("<missing>"));
    }

    // Another program, as a shell in a terminal pane would run it; the file's path is $1.
    static void shell(const QString& script, const QString& path)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path}), 0);
    }

    EditorCoordinator* open(const QString& path)
    {
        const QUrl url = QUrl::fromLocalFile(path);
        m_store->openDocument(url, std::nullopt, false);
        EditorCoordinator* coordinator = m_store->coordinator(*m_store->activeTab());
        EXPECT_TRUE(waitUntil([&] { return m_store->isDocumentLoaded(url); }));
        return coordinator;
    }

    std::optional<Kind> problem(const QString& path) const
    {
        const std::optional<EditorWorkbenchSaveOutcome> found = m_store->documentFileProblem(QUrl::fromLocalFile(path));
        return found ? std::optional(found->kind) : std::nullopt;
    }

    // Nothing more is on its way to the disk.
    bool settled(const QString& path) const
    {
        const QUrl url = QUrl::fromLocalFile(path);
        return !m_store->pendingDocumentText(url) && !m_store->isSaveInFlight(url);
    }

    // Every write from now on fails as on a full disk.
    void fillTheDisk()
    {
        m_files->setWriteFunction([](int, const char*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
    }

    QTemporaryDir m_folder;
    std::shared_ptr<EditorWorkbenchFileAccess> m_files = std::make_shared<EditorWorkbenchFileAccess>();
    QThreadPool m_saveQueue;
    std::unique_ptr<EditorWorkbenchStore> m_store;
};

// The workbench over one workspace folder, "project", keeping texts for recovery in "state".
class ProjectFilesTest : public FilesTest {
public:
    void SetUp() override
    {
        FilesTest::SetUp();
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("project")));
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("state")));
        const QUrl root = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("project")));
        m_store->workspaceRoots = [root] { return QList<QUrl>{root}; };
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(m_folder.filePath(QStringLiteral("state"))), QByteArrayLiteral("recovered"));
        m_files->setRecoveryFolder(m_recovery);
        m_store->setRecoveryHandlers(EditorWorkbenchFileAccess::recoveryHandlers(m_files));
    }

    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
};

} // namespace kestrova::workbenchtest
