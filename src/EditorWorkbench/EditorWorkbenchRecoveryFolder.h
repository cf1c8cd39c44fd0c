#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace kestrova {

// A private folder (mode 0700) where editor texts that are not on disk outlive the process: a save
// that failed or was held back, a text that could only be written in place, the texts of an
// application ended by a signal. One file per document, named after a hash of the document's path
// and recording that path by its exact bytes, replaced atomically. Safe from any thread.
class EditorWorkbenchRecoveryFolder {
public:
    struct Entry {
        // The document's path as the system names it.
        QByteArray path;
        // The text, UTF-8.
        QByteArray text;
        qint64 modifiedNanoseconds = 0;
    };

    explicit EditorWorkbenchRecoveryFolder(QByteArray folder);

    // "$XDG_STATE_HOME/kestrova/recovered-texts", or under "~/.local/state" without that variable.
    static QByteArray defaultLocation();

    const QByteArray& folder() const { return m_folder; }

    // Keeps `text` for `path`, replacing what was kept for it. False when it could not be written
    // (the folder cannot be made private, a full disk).
    bool keep(const QByteArray& path, const QByteArray& text) const;
    std::optional<Entry> find(const QByteArray& path) const;
    void remove(const QByteArray& path) const;
    // Every kept text.
    QList<Entry> entries() const;

private:
    QByteArray entryPath(const QByteArray& path) const;
    bool makeFolder() const;
    static std::optional<Entry> read(const QByteArray& file);

    QByteArray m_folder;
};

} // namespace kestrova
