#pragma once

// The recovery folder's tests' fixture: a home folder with a recovery folder and a work folder.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::recoverytest {

using Kind = EditorWorkbenchSaveOutcome::Kind;
using Origin = EditorWorkbenchRecoveredText::Origin;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_recoveryPath = QFile::encodeName(m_folder.filePath(QStringLiteral("state/kestrova/recovered-texts")));
        m_recovery = std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(m_folder.path()),
                                                                           QByteArrayLiteral("state/kestrova/recovered-texts"));
        m_files.setRecoveryFolder(m_recovery);
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("work")));
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        return workbenchtest::writeFile(m_folder, QStringLiteral("work/") + name, bytes);
    }

    static void shell(const QString& script, const QString& path)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path}), 0);
    }

    // A fresh reader, as the next launch would have.
    EditorWorkbenchLoadedText loadAfresh(const QUrl& url) const
    {
        EditorWorkbenchFileAccess files;
        files.setRecoveryFolder(m_recovery);
        return files.load(url);
    }

    // A reader and writer of another instance on the same home folder: the same recovery folder,
    // with bookkeeping of its own.
    std::unique_ptr<EditorWorkbenchFileAccess> anotherInstance() const
    {
        auto files = std::make_unique<EditorWorkbenchFileAccess>();
        files->setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(
            QFile::encodeName(m_folder.path()), QByteArrayLiteral("state/kestrova/recovered-texts")));
        return files;
    }

    QTemporaryDir m_folder;
    QByteArray m_recoveryPath;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
    EditorWorkbenchFileAccess m_files;
};

// The file access of an instance in a process of its own on the home folder `home`, as
// RecoveryTest::anotherInstance makes it.
inline std::unique_ptr<EditorWorkbenchFileAccess> instanceOn(const QString& home)
{
    auto files = std::make_unique<EditorWorkbenchFileAccess>();
    files->setRecoveryFolder(std::make_shared<const EditorWorkbenchRecoveryFolder>(
        QFile::encodeName(home), QByteArrayLiteral("state/kestrova/recovered-texts")));
    return files;
}

} // namespace kestrova::recoverytest
