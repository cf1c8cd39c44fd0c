#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace kestrova::DirectUpdateInstallation {

// Whether the program at `executablePath` belongs to a package manager (a distribution package in
// the system folders, a Flatpak or a Snap), which then updates it instead of us.
bool isManagedByPackageManager(const QString& executablePath, const QProcessEnvironment& environment);

// Replaces the file at `executablePath` with `contents` atomically, keeping its permissions (and
// making it executable). Returns an error sentence, empty on success; on failure the old file stays.
QString replaceExecutable(const QString& executablePath, const QString& downloadedFile);

} // namespace kestrova::DirectUpdateInstallation
