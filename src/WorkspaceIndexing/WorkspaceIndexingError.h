#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <exception>

namespace kestrova {

// The file indexer's failure. One case: the workspace's root folder cannot be walked (it is missing,
// not a folder, or not readable); the payload is the descriptor's root path exactly as given.
class WorkspaceIndexingError : public std::exception {
public:
    enum class Case { cannotEnumerateWorkspace };

    static WorkspaceIndexingError cannotEnumerateWorkspace(QString rootPath);

    Case errorCase() const { return m_case; }
    const QString& rootPath() const { return m_rootPath; }

    // The case name and its payload as a quoted literal: cannotEnumerateWorkspace("/w/a\"b").
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const WorkspaceIndexingError& other) const
    {
        return m_case == other.m_case && m_rootPath == other.m_rootPath;
    }

private:
    WorkspaceIndexingError(Case errorCase, QString rootPath);

    Case m_case;
    QString m_rootPath;
    QByteArray m_what;
};

// A string written as a double-quoted literal: quotes and backslashes escaped, NUL, tab, line feed
// and carriage return as \0 \t \n \r, any other character that does not print as \u{<hex>} (a lone
// surrogate, as a name that is not UTF-8 decodes to, included).
QString quotedStringLiteral(QStringView text);

} // namespace kestrova
