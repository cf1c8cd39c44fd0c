#pragma once

#include <QString>

#include <stdexcept>

namespace kestrova {

// A failure of the operating system while carrying out a file-system operation: the errno value,
// the operation attempted and the path it concerned. what() reads like
// "rename "/w/a" to "/w/b": File exists".
class FileOperationError : public std::runtime_error {
public:
    FileOperationError(int code, QString operation, QString path, QString otherPath = {});

    int code() const { return m_code; }
    const QString& operation() const { return m_operation; }
    const QString& path() const { return m_path; }
    const QString& otherPath() const { return m_otherPath; }
    // The message text for the user, as what() gives it.
    QString message() const { return QString::fromUtf8(what()); }

    bool operator==(const FileOperationError& other) const
    {
        return m_code == other.m_code && m_operation == other.m_operation && m_path == other.m_path
            && m_otherPath == other.m_otherPath;
    }

private:
    int m_code;
    QString m_operation;
    QString m_path;
    QString m_otherPath;
};

} // namespace kestrova
