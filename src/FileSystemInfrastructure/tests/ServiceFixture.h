/*
 * Gives tests a throwaway folder on the real disk and a way to check that a call throws. Helpers
 * turn a relative byte path into an absolute one, then lay out or inspect entries there through
 * system calls or Qt, while the service under test is rooted at the same folder. A failed
 * assertion in a helper ends that helper, not the test that called it.
 */
#pragma once

#include "FileSystemDomain/FileOperationError.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::testing {

// A workspace folder in a QTemporaryDir, with helpers that take native (byte) relative paths so
// that names which are not UTF-8 can be made too.
class ServiceFixture : public ::testing::Test {
protected:
    QByteArray native(const QByteArray& relative) const
    {
        // An empty path gives the folder itself with no trailing slash; "a/b" gives the folder's
        // path plus "/a/b".
        return relative.isEmpty() ? QFile::encodeName(m_dir.path()) : QFile::encodeName(m_dir.path()) + '/' + relative;
    }
    void write(const QByteArray& relative, const QByteArray& content) const
    {
        // The bytes go to the kernel undecoded, so a name like "bad\xff.txt" is made exactly.
        // Existing content is replaced; the parent folder must already exist.
        const int fd = ::open(native(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }
    void makeFolder(const QByteArray& relative) const
    {
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(native(relative)))) << relative.constData();
    }
    QByteArray read(const QByteArray& relative) const
    {
        QFile file(QFile::decodeName(native(relative)));
        // The marker tells a file that can't be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    bool exists(const QByteArray& relative) const
    {
        // lstat doesn't follow links, so a dangling link still counts as existing.
        struct stat status {};
        return ::lstat(native(relative).constData(), &status) == 0;
    }
    LocalFileSystemService service(qint64 maxDirectoryItems = 260, qint64 maxSearchFiles = 360) const
    {
        return LocalFileSystemService(QUrl::fromLocalFile(m_dir.path()), FileSystemNodeID{QStringLiteral("root")},
                                      LocalFileSystemService::defaultIgnoredNames(), maxDirectoryItems, maxSearchFiles);
    }
    static FileSystemNodeID id(const char* text) { return {QString::fromUtf8(text)}; }
    static QStringList names(const QList<FileSystemNode>& nodes)
    {
        QStringList list;
        for (const FileSystemNode& node : nodes) {
            list.append(node.name);
        }
        return list;
    }

    QTemporaryDir m_dir;
};

// Catches an exception of type E from `call` and returns it; fails the test when none is thrown.
template <typename E, typename F>
std::optional<E> thrown(F&& call)
{
    try {
        call();
    } catch (const E& error) {
        // Returned by value, so an error of a class derived from E keeps only its E part.
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return std::nullopt;
    }
    // This failure doesn't stop the test, so callers check the result before using it.
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

} // namespace kestrova::testing
