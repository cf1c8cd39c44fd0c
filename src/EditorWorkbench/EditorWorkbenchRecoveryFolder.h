#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace kestrova {

class PrivateFolder;

// A private folder (mode 0700) where editor texts that are not on disk outlive the process: a save
// that failed or was held back, a text that could only be written in place, the texts of an
// application ended by a signal. One file per document and writer, named after a hash of the
// document's path and after its writer, recording that path by its exact bytes, replaced
// atomically. Safe from any thread.
//
// Each folder object is one writer ("<pid>-<process start>-<number>" in its entries' names): two
// instances of the application, or two areas of one, share the folder but never each other's
// entries. A writer keeps, finds and removes its own entries only; another's are offered once that
// writer is gone (its process ended), and only then removed, by the reader the user answered. A
// writing process holds a lock in the folder while it lives, which shows it alive also to a reader
// in another pid namespace.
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
        // The entry's name in the folder, and whether this writer made it.
        QByteArray name;
        bool own = false;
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

    // Keeps `text` for `path`, replacing what this writer kept for it. Fails (the folder cannot be
    // had privately, a full disk, a file size limit) saying why.
    Kept keep(const QByteArray& path, const QByteArray& text) const;
    // What this writer kept for `path`.
    std::optional<Entry> find(const QByteArray& path) const;
    // Removes what this writer kept for `path`.
    void remove(const QByteArray& path) const;
    // The texts that may be offered for `path`: this writer's and those of writers that are gone
    // (never those of another instance that still runs), newest first.
    QList<Entry> offers(const QByteArray& path) const;
    // Removes the entries of an offer the user answered (when they are still what was offered).
    void removeOffered(const QList<Entry>& offered) const;
    // Moves this writer's entry `own` out of the way of its next keep, for a text of it that is offered
    // and not answered yet: renamed to a writer name of its own, which this object offers, moves and
    // removes as it does a gone writer's (never as another running one's), and which a later launch
    // offers as a gone writer's. Answers the entry under its new name; none when it could not be moved
    // (the new keep must then not be written over it).
    std::optional<Entry> setAside(const Entry& own) const;
    // Every kept text, of every writer.
    QList<Entry> entries() const;
    // A file or folder was renamed or moved from `from` to `to`: the entries of this writer and of
    // writers that are gone for paths at or below `from` are kept again, each under its own writer,
    // for the path below `to`, with the time it was kept (so the texts are offered in the order
    // they were kept, whatever order the folder lists them in), and each old entry goes once its
    // new one is written. Answers the entries moved (their old names and new ones).
    QList<std::pair<QByteArray, QByteArray>> move(const QByteArray& from, const QByteArray& to) const;
    // Removes the partial entries of writers that are gone (killed inside a keep). Answers how many.
    int removeTemporariesOfDeadWriters() const;

private:
    EditorWorkbenchRecoveryFolder() = default;
    PrivateFolder open(bool create) const;
    // Writes the entry `target` in `folder` holding `text` for `path`, replacing any of that name.
    // Its time is now, or `keptAt` (nanoseconds since the epoch) for a text kept earlier: the
    // offers of a file come newest first by that time.
    Kept writeEntry(const PrivateFolder& folder, const QByteArray& target, const QByteArray& path,
                    const QByteArray& text, std::optional<qint64> keptAt = std::nullopt) const;
    static QByteArray entryHash(const QByteArray& path);
    QByteArray entryName(const QByteArray& path) const;
    // Whether the writer an entry's name gives is still running, or cannot be shown gone (this
    // writer counts as gone to no one: its own entries are its own). Its lock in the open folder
    // `folder` tells first, from any pid namespace; a writer without one is judged by its id.
    bool isOtherLiveWriter(int folder, const QByteArray& name) const;
    // The entry `name` in the open folder, when it is one of this user's and well formed.
    std::optional<Entry> read(int folder, const QByteArray& name) const;

    Location m_location;
    QString m_unavailable;
    QByteArray m_writer;
    // The writer names this writer's set-aside entries were given.
    mutable QMutex m_asideMutex;
    mutable QSet<QByteArray> m_asideWriters;
};

} // namespace kestrova
