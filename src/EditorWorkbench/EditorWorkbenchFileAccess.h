#pragma once

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchLoadedText.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"
#include "EditorWorkbench/EditorWorkbenchSaveOutcome.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

struct stat;

namespace kestrova {

// Reads and writes the files behind editor documents. Safe from any thread.
//
// A file is opened only when it is a regular file of at most `kMaximumFileBytes` whose bytes are
// UTF-8 text without NUL bytes; anything else is refused with a message saying why, and such a file
// is never written afterwards. Line endings stay as they are in the text, and a UTF-8 byte order mark
// the file started with is kept out of the text and written back in front of it, so bytes the user
// did not change are written back unchanged. A file that does not exist opens empty. Writes replace
// the file atomically (see atomicfilewrite), keeping its mode and owner; a read-only file is not
// written.
//
// Every read and write records the file's identity (device, inode, size, modification and change
// times, and a hash of its bytes). A checked save first compares the file with that record and
// leaves a file that someone else changed, deleted or moved away alone. When size and times agree
// the bytes are compared by their hash only if the record was taken so soon after the file's last
// modification that a later write could have kept its times. The file is compared again right
// before the new bytes take its place, so a change made while they were written is not lost either.
//
// With a recovery folder, a text that could not be saved (a failed or held-back save) is kept there
// until it is saved or discarded, and so is a text written in place where no copy of it can be
// made beside the file, until it is on disk. Reading a file offers what a killed writer left (its
// complete copy beside the file, see atomicfilewrite) or the recovery folder holds for it when
// that differs from the file's text, and keeps it until the user keeps or discards it. A text is kept
// under its file's real path (every link on the way followed), and looked up there and under the path
// the file was opened by: whatever road opens the file (a linked folder, a link to the file, ".." on
// the way) finds it.
class EditorWorkbenchFileAccess {
public:
    static constexpr qint64 kMaximumFileBytes = 64 * 1024 * 1024;

    EditorWorkbenchLoadedText load(const QUrl& url);
    // Reads the file of a document that is open again (a change outside, Take the File's Text): as
    // `load`, but it offers nothing and leaves the offers as they were. What is kept for the file is
    // then the open document's own (its text held back from the file, or an offer it shows already).
    EditorWorkbenchLoadedText reload(const QUrl& url);
    // With `mayWriteAt`, the file is written only while its real path is one it accepts, asked again
    // right before the file changes (see atomicfilewrite::Options::mayWriteAt).
    // The text is encoded as it is written, a few MiB at a time: the write holds no whole copy of the
    // file's bytes (but where the file is rewritten in place, or the text is kept for recovery).
    EditorWorkbenchSaveOutcome write(const QUrl& url, const FrozenText& text,
                                     EditorWorkbenchSaveMode mode = EditorWorkbenchSaveMode::checked,
                                     std::function<bool(const QByteArray&)> mayWriteAt = {});
    EditorWorkbenchSaveOutcome write(const QUrl& url, const QString& text,
                                     EditorWorkbenchSaveMode mode = EditorWorkbenchSaveMode::checked,
                                     std::function<bool(const QByteArray&)> mayWriteAt = {})
    {
        return write(url, FrozenText(text), mode, std::move(mayWriteAt));
    }
    // Whether the file holds exactly the bytes a save of `text` would write (another program put the
    // editor's text there, a checkout restored it). If so it is taken as saved: recorded as what was
    // last written, and what kept the text as not saved goes. A save finds the same by itself.
    bool holdsText(const QUrl& url, const FrozenText& text);
    // None when written, else why not (a checked write).
    std::optional<QString> save(const QUrl& url, const QString& text);
    // The file compared with what was last read or written through this instance; `unchanged` for a
    // file it never read.
    EditorWorkbenchDiskState diskState(const QUrl& url);

    // A file or folder was renamed or moved: what was read or written below `from` is known under
    // `to` from now on.
    void documentsMoved(const QUrl& from, const QUrl& to);

    // Replaces the system's `write` for the bytes of every save (tests make it fail).
    void setWriteFunction(atomicfilewrite::WriteFunction write);
    // Told of every stage a save passes (tests stop a writer there).
    void setSaveStageObserver(std::function<void(atomicfilewrite::Stage)> observer);
    // Replaces the system's `futimens` for the times a save sets (tests keep them as a coarser file
    // system would).
    void setTimeSetter(atomicfilewrite::TimeSetter setTimes);

    void setRecoveryFolder(std::shared_ptr<const EditorWorkbenchRecoveryFolder> folder);
    // Keeps the editor's text of a document that is not on disk in the recovery folder. Answers why
    // it could not be kept (the text is then at risk), empty when it was kept or needed no keeping.
    QString keepUnsavedText(const QUrl& url, const QString& text);
    // The editor's unsaved text was let go (the user took the file's text or discarded the edits).
    void forgetUnsavedText(const QUrl& url);
    // The user's answer to the text offered now (`load` offers the first): `keep` removes what holds
    // it once the document's next save is on disk, else it goes now; nothing else offered goes.
    // Answers the next text offered for the file, if any.
    std::optional<EditorWorkbenchRecoveredText> resolveRecoveredText(const QUrl& url, bool keep);
    // A Keep is about to replace `text`, a recovered text kept before, in the editor: it is kept in
    // this writer's entry and offered before the offers not answered yet. None when it could not be
    // kept (this writer's entry is itself an offer not answered yet, or the keep failed).
    std::optional<EditorWorkbenchRecoveredText> offerReplacedText(const QUrl& url, const QString& text);

    // The store's loader and save handler over a shared instance; a failed save is passed to
    // `failureHandler` (main thread) with the document URL and the message.
    static EditorWorkbenchStore::DocumentLoader documentLoader(std::shared_ptr<EditorWorkbenchFileAccess> files);
    static EditorWorkbenchStore::DocumentLoader documentReloader(std::shared_ptr<EditorWorkbenchFileAccess> files);
    static EditorWorkbenchStore::DiskStateReader diskStateReader(std::shared_ptr<EditorWorkbenchFileAccess> files);
    static EditorWorkbenchStore::FileTextCheck fileTextCheck(std::shared_ptr<EditorWorkbenchFileAccess> files);
    static EditorWorkbenchStore::SaveHandler saveHandler(
        std::shared_ptr<EditorWorkbenchFileAccess> files,
        std::function<void(const QUrl&, const QString&)> failureHandler = {});
    static EditorWorkbenchStore::RecoveryHandlers recoveryHandlers(std::shared_ptr<EditorWorkbenchFileAccess> files);

private:
    // Whether this writer's entry for `path` may be written or removed now: when it holds a text
    // offered and not answered yet, it is set aside first (the offer follows it), so that a newer
    // text is kept beside it rather than over it or not at all. False when it could not be.
    bool freeOwnEntry(const QString& path);
    // `load` (with `offers`) and `reload` (without).
    EditorWorkbenchLoadedText read(const QUrl& url, bool offers);
    struct Identity {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 changedNanoseconds = 0;
        qint64 recordedNanoseconds = 0;
        QByteArray hash;
    };
    // One text offered for a file, and where it is kept (copies beside the file, entries in the
    // recovery folder, without their texts): the same text kept in several places is one offer.
    struct Offer {
        EditorWorkbenchRecoveredText recovered;
        QList<QByteArray> copies;
        QList<EditorWorkbenchRecoveryFolder::Entry> entries;
        qint64 modifiedNanoseconds = 0;
        // The whole text of an in-place write that left the file torn.
        bool tornFile = false;
        // The user kept it: what holds it goes once the document's next save is on disk.
        bool kept = false;
        bool hasOwnEntry() const
        {
            return std::any_of(entries.cbegin(), entries.cend(),
                               [](const EditorWorkbenchRecoveryFolder::Entry& entry) { return entry.own; });
        }
    };
    struct FileFormat {
        bool byteOrderMark = false;
        bool refused = false;
        std::optional<Identity> identity;
        // The file as the last comparison found it when it was no longer `identity` (changed, or gone:
        // `exists` false): what the editor told the user of, and all that a save the user chose over
        // it may replace.
        std::optional<Identity> seen;
        // The texts `load` offered, in the order they are offered, until the user answers each.
        QList<Offer> offers;
        bool hasOffer() const { return !offers.isEmpty(); }
        // This writer's own entry is part of an offer not answered yet: it is not written over or
        // removed before the user has seen it.
        bool ownEntryOffered() const
        {
            return std::any_of(offers.cbegin(), offers.cend(),
                               [](const Offer& offer) { return !offer.kept && offer.hasOwnEntry(); });
        }
    };

    // Compares the file with `known`; when only its bytes could tell and they agree, `known` takes
    // the file's present times so that the next comparison need not read it again.
    static EditorWorkbenchDiskState compare(Identity& known, const QByteArray& name);
    // The record of a file as `status` found it, with the hash of its bytes.
    static Identity identityOf(const struct stat& status, QByteArray hash);
    // The file as it is now (`exists` false for none, or for what is not a regular file).
    static Identity presentIdentity(const QByteArray& name);
    // The file's record when it holds exactly `bytes`.
    // Whether the file holds the `size` bytes whose hash `hash` makes (asked only for a file of that size).
    static std::optional<Identity> holding(const QByteArray& name, qint64 size, const std::function<QByteArray()>& hash);
    // The text of `path` is on disk: what kept it as not saved goes, and so do the offers the user kept.
    void textLanded(const QString& path, const QByteArray& name,
                    const std::shared_ptr<const EditorWorkbenchRecoveryFolder>& recovery);
    // Records what a comparison of `path` found: the file as it is now when it differs.
    void noteSeen(const QString& path, EditorWorkbenchDiskState state, const QByteArray& name);
    void recordIdentity(const QString& path, std::optional<Identity> identity);
    // Keeps a refreshed record unless a read or write replaced the record meanwhile.
    void refreshIdentity(const QString& path, const Identity& before, const Identity& after);

    // Fills `loaded.recovered` with the first of the texts killed writers and the recovery folder
    // hold for the file (its `bytes`, none when there is none; `fileText`, none when they are no
    // text) and records every one in `format`; what merely repeats the file's text goes.
    void offerRecoveredText(const QByteArray& name, const std::optional<QByteArray>& bytes,
                            const std::optional<QString>& fileText, FileFormat& format, EditorWorkbenchLoadedText& loaded);
    // Removes what holds the offers (all, or those the user kept) of `path`.
    static void removeOffers(const QList<Offer>& offers, const std::shared_ptr<const EditorWorkbenchRecoveryFolder>& recovery);
    // Whether this writer's own kept text of `path` is an offer the user has not answered yet.
    bool isOffered(const QString& path);

    QMutex m_mutex;
    atomicfilewrite::WriteFunction m_write;
    std::function<void(atomicfilewrite::Stage)> m_stageObserver;
    atomicfilewrite::TimeSetter m_setTimes;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> m_recovery;
    QHash<QString, FileFormat> m_formats;
};

} // namespace kestrova
