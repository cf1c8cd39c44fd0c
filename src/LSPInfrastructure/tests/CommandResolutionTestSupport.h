#pragma once

// What the command-resolution tests share: a scratch tree, the default descriptors, and a search
// that sees only the folders a test names.

#include "LSPDomain/LanguageServerRegistry.h"
#include "LSPInfrastructure/LanguageServerCommandResolution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace kestrova::commandresolutiontest {

// A temporary tree into which tests put fake executables and scripts.
class Tree {
public:
    Tree() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative = {}) const
    {
        return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
    }
    QUrl url(const QString& relative = {}) const { return QUrl::fromLocalFile(path(relative)); }

    QString file(const QString& relative, const QByteArray& contents = "#!/bin/sh\n", bool executable = true) const
    {
        const QString full = path(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) {
            permissions |= QFile::ExeOwner;
        }
        file.setPermissions(permissions);
        return full;
    }
    QString folder(const QString& relative) const
    {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }

private:
    QTemporaryDir m_dir;
};

inline LanguageServerDescriptor defaultDescriptor(const QString& id)
{
    for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
        if (descriptor.id == id) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no default descriptor " << id.toStdString();
    return {};
}

// A cache folder of the tests' own, where npx gets its fetch folder.
inline const QByteArray& testCacheFolder()
{
    static QTemporaryDir* cache = new QTemporaryDir;
    static const QByteArray path = QFile::encodeName(cache->path());
    return path;
}

inline QString fetchFolderIn(const QByteArray& cache)
{
    return QFile::decodeName(cache) + QStringLiteral("/kestrova/language-servers");
}

// A search along these folders alone: no standard folder, where the machine's own programs would be found.
inline LanguageServerSearchEnvironment searchIn(const QStringList& folders, QString toolFinder = QStringLiteral("/nonexistent/xcrun"))
{
    return LanguageServerSearchEnvironment{folders.join(QLatin1Char(':')), std::move(toolFinder), testCacheFolder(), QString()};
}

// What the TypeScript server is told when no npm is on the search path: fetch no type declarations.
inline const std::pair<QString, LSPJSONValue> kNoTypingsFetch{QStringLiteral("disableAutomaticTypingAcquisition"),
                                                       LSPJSONValue::boolean(true)};

// A TypeScript in `module` ("app/node_modules/typescript") as the server takes it: lib/tsserver.js
// and a package.json that gives a version. Answers the script's path.
inline QString typeScriptIn(const Tree& tree, const QString& module)
{
    tree.file(module + QStringLiteral("/package.json"), R"({"name": "typescript", "version": "5.9.3"})", false);
    return tree.file(module + QStringLiteral("/lib/tsserver.js"), "//", false);
}

// "<package>@<version>" as resources/language-servers/package.json pins it (the versions the tests
// install and run); the bare name for a package it does not pin.
inline QString pinnedPackage(const QString& package)
{
    QFile pins(QStringLiteral(KESTROVA_SOURCE_DIR "/resources/language-servers/package.json"));
    EXPECT_TRUE(pins.open(QIODevice::ReadOnly));
    const QString version =
        QJsonDocument::fromJson(pins.readAll()).object().value(QStringLiteral("dependencies")).toObject().value(package).toString();
    return version.isEmpty() ? package : package + QLatin1Char('@') + version;
}

} // namespace kestrova::commandresolutiontest
