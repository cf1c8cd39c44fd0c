#pragma once

#include <QString>
#include <QVariant>
#include <QVariantHash>

namespace kestrova {

// The user's settings file of the application: `<folder>/<organisation>/<application>.conf` in the
// user's configuration folder, in the INI form the application has always written there.
//
// The file is read through the project-file gate: opened without blocking, read only when it is a
// regular file of at most `kMaxFileBytes`. Anything else at its path (a named pipe, a device, a
// folder, a larger file) is taken as absent, and `refusal` says why. Nothing but this class opens
// the file: the form is decoded from a private copy of the bytes read, so no open of the file by
// name can wait on what is put there.
//
// A write reads the file again the same way, applies its changes and puts the whole file in place by
// a rename (its mode, and a link at its name, kept). A file refused is not written over: the values
// written are then kept for the rest of the process and read back from there, and the refusal is
// answered. Any thread.
class KestrovaUserSettings {
public:
    static constexpr qint64 kMaxFileBytes = qint64(1) << 20;
    static constexpr const char* defaultOrganization = "Kestrova";
    static constexpr const char* defaultApplication = "Kestrova";

    // The folder the files are kept in: fixed by the first use in the process (the user's
    // configuration folder then), so that every read and write of the process reaches one file
    // whatever HOME or XDG_CONFIG_HOME say later. `useFolder` fixes it before that (tests keep their
    // settings apart from the user's).
    static QString folder();
    static void useFolder(const QString& folder);

    static QString filePath(const QString& organization = QLatin1String(defaultOrganization),
                            const QString& application = QLatin1String(defaultApplication));

    // The file as it is now.
    static KestrovaUserSettings read(const QString& organization = QLatin1String(defaultOrganization),
                                     const QString& application = QLatin1String(defaultApplication));

    bool contains(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    // Why the file was taken as absent ("<path> is a named pipe", "<path> is larger than 1 MiB (<n>
    // bytes)", "<path> could not be read: <reason>"); empty when it was read or is not there.
    const QString& refusal() const { return m_refusal; }

    // Stores `changes` (an invalid value removes its key) over the file as it is now. Answers the
    // refusal, or why the write failed; empty once the file holds them.
    static QString write(const QVariantHash& changes,
                         const QString& organization = QLatin1String(defaultOrganization),
                         const QString& application = QLatin1String(defaultApplication));

private:
    QVariantHash m_values;
    QString m_refusal;
};

} // namespace kestrova
