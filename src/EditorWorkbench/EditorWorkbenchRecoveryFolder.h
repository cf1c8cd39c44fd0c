#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kestrova {

class PrivateFolder;

// A private folder (mode 0700) where editor texts that are not on disk outlive the process: a save
// that failed or was held back, a text that could only be written in place, the texts of an
// application ended by a signal. One file per document, named after a hash of the document's path
// and recording that path by its exact bytes, replaced atomically. Safe from any thread.
//
// Only what this user made is read: the folder is reached from its base through folders of this
// user's that no one else may write (see PrivateFolder), for reading as for writing, and an entry is
// read only when it is a regular file of this user's with mode 0600 and one link, within the
// entry size limit and well formed; anything else is passed over (with a log line), never removed.
class EditorWorkbenchRecoveryFolder {
public:
    struct Entry {
        // The document's path as the system names it.
        QByteArray path;
        // The text, UTF-8.
        QByteArray text;
        qint64 modifiedNanoseconds = 0;
    };

    // Whether a text was kept; `problem` says why not.
    struct Kept {
        QString problem;
        explicit operator bool() const { return problem.isEmpty(); }
    };

    // Where the folder is: `below` (a relative path) under `base`, a folder of this user's.
    struct Location {
        QByteArray base;
        QByteArray below;
    };

    EditorWorkbenchRecoveryFolder(QByteArray base, QByteArray below);

    // Recovery turned off: nothing is read, and every keep fails with `reason`.
    static std::shared_ptr<const EditorWorkbenchRecoveryFolder> unavailable(QString reason);

    // "kestrova/recovered-texts" under $XDG_STATE_HOME, or ".local/state/kestrova/recovered-texts"
    // under $HOME without that variable; none without either (no folder shared with other users
    // stands in for them).
    static std::optional<Location> defaultLocation();
    // The folder at the default location, or an unavailable one saying why there is none.
    static std::shared_ptr<const EditorWorkbenchRecoveryFolder> atDefaultLocation();

    // The folder's path, for messages.
    QByteArray folder() const;

    // Keeps `text` for `path`, replacing what was kept for it. Fails (the folder cannot be had
    // privately, a full disk, a file size limit) saying why.
    Kept keep(const QByteArray& path, const QByteArray& text) const;
    std::optional<Entry> find(const QByteArray& path) const;
    void remove(const QByteArray& path) const;
    // Every kept text.
    QList<Entry> entries() const;
    // Removes the partial entries of writers that are gone (killed inside a keep). Answers how many.
    int removeTemporariesOfDeadWriters() const;

private:
    EditorWorkbenchRecoveryFolder() = default;
    PrivateFolder open(bool create) const;
    static QByteArray entryName(const QByteArray& path);
    // The entry `name` in the open folder, when it is one of this user's and well formed.
    std::optional<Entry> read(int folder, const QByteArray& name) const;

    Location m_location;
    QString m_unavailable;
};

} // namespace kestrova
