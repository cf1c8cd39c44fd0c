#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchFileAccessSupport.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchEditablePaths.h"

#include "EditorEngine/FrozenTextUtf8.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

using namespace fileaccess;

EditorWorkbenchDiskState EditorWorkbenchFileAccess::compare(Identity& known, const QByteArray& name)
{
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            // Cannot tell (a folder we may not search, say): nothing is assumed to have happened.
            return EditorWorkbenchDiskState::unchanged;
        }
        return known.exists ? EditorWorkbenchDiskState::removed : EditorWorkbenchDiskState::unchanged;
    }
    if (!S_ISREG(status.st_mode)) {
        return known.exists ? EditorWorkbenchDiskState::removed : EditorWorkbenchDiskState::unchanged;
    }
    if (!known.exists || qint64(status.st_size) != known.size) {
        return EditorWorkbenchDiskState::changed;
    }
    const bool sameRecord = quint64(status.st_dev) == known.device && quint64(status.st_ino) == known.inode
        && nanoseconds(status.st_mtim) == known.modifiedNanoseconds
        && nanoseconds(status.st_ctim) == known.changedNanoseconds;
    const bool uncertain = known.recordedNanoseconds - known.modifiedNanoseconds < kTimestampUncertaintyNanoseconds;
    if (sameRecord && !uncertain) {
        return EditorWorkbenchDiskState::unchanged;
    }
    const std::optional<QByteArray> hash = fileContentHash(name);
    if (!hash) {
        // It cannot be read: only its record can tell. One that differs from what was read or written
        // (another program wrote it, then took the editor's right to read it) is changed.
        return sameRecord ? EditorWorkbenchDiskState::unchanged : EditorWorkbenchDiskState::changed;
    }
    if (*hash != known.hash) {
        return EditorWorkbenchDiskState::changed;
    }
    known.device = quint64(status.st_dev);
    known.inode = quint64(status.st_ino);
    known.modifiedNanoseconds = nanoseconds(status.st_mtim);
    known.changedNanoseconds = nanoseconds(status.st_ctim);
    known.recordedNanoseconds = nowNanoseconds();
    return EditorWorkbenchDiskState::unchanged;
}

EditorWorkbenchFileAccess::Identity EditorWorkbenchFileAccess::identityOf(const struct stat& status, QByteArray hash)
{
    Identity identity;
    identity.exists = true;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modifiedNanoseconds = nanoseconds(status.st_mtim);
    identity.changedNanoseconds = nanoseconds(status.st_ctim);
    identity.recordedNanoseconds = nowNanoseconds();
    identity.hash = std::move(hash);
    return identity;
}

EditorWorkbenchFileAccess::Identity EditorWorkbenchFileAccess::presentIdentity(const QByteArray& name)
{
    Identity identity;
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return identity;
    }
    return identityOf(status, fileContentHash(name).value_or(QByteArray()));
}

void EditorWorkbenchFileAccess::noteSeen(const QString& path, EditorWorkbenchDiskState state, const QByteArray& name)
{
    std::optional<Identity> seen;
    if (state != EditorWorkbenchDiskState::unchanged) {
        seen = presentIdentity(name);
    }
    QMutexLocker locker(&m_mutex);
    if (const auto found = m_formats.find(path); found != m_formats.end()) {
        found->seen = std::move(seen);
    }
}

void EditorWorkbenchFileAccess::refreshIdentity(const QString& path, const Identity& before, const Identity& after)
{
    if (before.recordedNanoseconds == after.recordedNanoseconds) {
        return;
    }
    QMutexLocker locker(&m_mutex);
    const auto found = m_formats.find(path);
    if (found != m_formats.end() && found->identity && found->identity->recordedNanoseconds == before.recordedNanoseconds
        && found->identity->hash == before.hash) {
        found->identity = after;
    }
}

void EditorWorkbenchFileAccess::recordIdentity(const QString& path, std::optional<Identity> identity)
{
    QMutexLocker locker(&m_mutex);
    FileFormat& format = m_formats[path];
    format.identity = std::move(identity);
    format.seen.reset();
}

void EditorWorkbenchFileAccess::setWriteFunction(atomicfilewrite::WriteFunction write)
{
    QMutexLocker locker(&m_mutex);
    m_write = std::move(write);
}

void EditorWorkbenchFileAccess::setSaveStageObserver(std::function<void(atomicfilewrite::Stage)> observer)
{
    QMutexLocker locker(&m_mutex);
    m_stageObserver = std::move(observer);
}

void EditorWorkbenchFileAccess::setTimeSetter(atomicfilewrite::TimeSetter setTimes)
{
    QMutexLocker locker(&m_mutex);
    m_setTimes = std::move(setTimes);
}

EditorWorkbenchDiskState EditorWorkbenchFileAccess::diskState(const QUrl& url)
{
    const QString path = localfilepath::toLocalText(url);
    std::optional<Identity> known;
    {
        QMutexLocker locker(&m_mutex);
        known = m_formats.value(path).identity;
    }
    if (!url.isLocalFile() || path.isEmpty() || !known) {
        return EditorWorkbenchDiskState::unchanged;
    }
    Identity refreshed = *known;
    const EditorWorkbenchDiskState state = compare(refreshed, systemPath(path));
    refreshIdentity(path, *known, refreshed);
    noteSeen(path, state, systemPath(path));
    return state;
}


EditorWorkbenchLoadedText EditorWorkbenchFileAccess::load(const QUrl& url)
{
    return read(url, true);
}

EditorWorkbenchLoadedText EditorWorkbenchFileAccess::reload(const QUrl& url)
{
    return read(url, false);
}

EditorWorkbenchLoadedText EditorWorkbenchFileAccess::read(const QUrl& url, bool offers)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    // The file's record as this reading found it. Read again for an open document, the offers stay
    // as they were: this writer's own entry is the document's held-back text, not a text to offer.
    const auto record = [&](FileFormat format) {
        QMutexLocker locker(&m_mutex);
        if (!offers) {
            format.offers = m_formats.value(path).offers;
        }
        m_formats.insert(path, std::move(format));
    };
    // A refused file read whole keeps its record, so that its becoming text again is seen.
    const auto refuse = [&](const QString& message, std::optional<Identity> identity = std::nullopt) {
        record(FileFormat{false, true, std::move(identity), {}});
        return EditorWorkbenchLoadedText::refused(message);
    };
    if (!url.isLocalFile() || path.isEmpty()) {
        return refuse(QStringLiteral("Only local files can be edited."));
    }

    const QByteArray name = systemPath(path);
    // What an interrupted save of this file left behind goes now.
    atomicfilewrite::removeStrayTemporaryFiles(name);
    // Never waits on what is not a file (a named pipe, a device, a socket), and says what it is.
    localpathaccess::WholeFile read = localpathaccess::readRegularFile(name, kMaximumFileBytes);
    const struct stat& status = read.status;
    if (read.error == ENOENT) {
        FileFormat format{false, false, Identity{}, {}};
        EditorWorkbenchLoadedText loaded = EditorWorkbenchLoadedText::loaded(QString());
        if (offers) {
            offerRecoveredText(name, std::nullopt, QString(), format, loaded);
        }
        record(std::move(format));
        return loaded;
    }
    if (read.error == ENODEV) {
        const QString what = localpathaccess::notARegularFile(status.st_mode);
        return refuse(what.isEmpty() ? QStringLiteral("%1 is not a regular file and is not opened.").arg(quotedName(path))
                                     : QStringLiteral("%1 is %2, not a regular file, and is not opened.").arg(quotedName(path), what));
    }
    if (read.error != 0) {
        return refuse(QStringLiteral("%1 cannot be read: %2.").arg(quotedName(path), systemError(read.error)));
    }
    if (read.overLimit && status.st_size > kMaximumFileBytes) {
        return refuse(QStringLiteral("%1 is too large to edit (%2; the limit is %3).")
                          .arg(quotedName(path), megabytes(status.st_size), megabytes(kMaximumFileBytes)));
    }
    // A file that grew while it was read is held to the same limit.
    if (read.overLimit) {
        return refuse(QStringLiteral("%1 is too large to edit (the limit is %2).").arg(quotedName(path), megabytes(kMaximumFileBytes)));
    }
    const QByteArray bytes = std::move(read.bytes);

    // UTF-16 and UTF-32 text starts with its byte order mark: named as what it is rather than as a
    // binary file (UTF-32's little-endian mark begins as UTF-16's does).
    std::optional<QString> refusal;
    const bool utf32 = bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
    std::optional<QString> decoded;
    if (utf32 || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        refusal = QStringLiteral("%1 is %2 text and is not opened for editing.")
                      .arg(quotedName(path), utf32 ? QStringLiteral("UTF-32") : QStringLiteral("UTF-16"));
    } else if (bytes.contains('\0')) {
        refusal = QStringLiteral("%1 looks like a binary file and is not opened for editing.").arg(quotedName(path));
    } else if (decoded = decodedText(bytes); !decoded) {
        refusal = QStringLiteral("%1 is not UTF-8 text and is not opened for editing.").arg(quotedName(path));
    }
    Identity identity;
    identity.exists = true;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = bytes.size();
    identity.modifiedNanoseconds = nanoseconds(status.st_mtim);
    identity.changedNanoseconds = nanoseconds(status.st_ctim);
    identity.recordedNanoseconds = nowNanoseconds();
    identity.hash = contentHash(bytes);
    FileFormat format{bytes.startsWith(kByteOrderMark), false, std::move(identity), {}};
    EditorWorkbenchLoadedText loaded = EditorWorkbenchLoadedText::loaded(decoded.value_or(QString()));
    if (offers) {
        offerRecoveredText(name, bytes, decoded, format, loaded);
    }
    const bool torn = loaded.recovered && format.hasOffer() && format.offers.first().tornFile;
    if (refusal && !torn) {
        // The file's own bytes are what another program left (or never were text): refused as they
        // are. What was kept for the file stays where it is, offered once the file opens as text.
        return refuse(loaded.recovered ? *refusal + QStringLiteral(" A text of it that was not saved is kept, and is "
                                                                   "offered once the file opens as text again.")
                                       : *refusal,
                      format.identity);
    }
    if (torn) {
        // Still what a killed in-place write left (every byte the new one or the old one; NUL bytes
        // where the write stopped, or a new head on an old tail): the whole text of that write is
        // shown, not saved until the user keeps it; discarding it shows the file's own bytes (or
        // refuses them).
        loaded.text = loaded.recovered->text;
    }
    record(std::move(format));
    return loaded;
}

void EditorWorkbenchFileAccess::offerRecoveredText(const QByteArray& name, const std::optional<QByteArray>& bytes,
                                                   const std::optional<QString>& fileText, FileFormat& format,
                                                   EditorWorkbenchLoadedText& loaded)
{
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
    }
    QList<Offer> offers;
    // One offer per text, wherever it was kept; an offer is as new as its newest keeping.
    const auto add = [&offers](EditorWorkbenchRecoveredText::Origin origin, QString text, qint64 modified) -> Offer& {
        const auto same = std::find_if(offers.begin(), offers.end(),
                                       [&text](const Offer& offer) { return offer.recovered.text == text; });
        if (same != offers.end()) {
            same->modifiedNanoseconds = std::max(same->modifiedNanoseconds, modified);
            return *same;
        }
        offers.append(Offer{EditorWorkbenchRecoveredText{origin, std::move(text)}, {}, {}, modified, false, false});
        return offers.last();
    };
    QList<QByteArray> repeatingCopies;
    for (atomicfilewrite::CompleteCopy& copy : atomicfilewrite::completeCopies(name, kMaximumFileBytes)) {
        std::optional<QString> copyText = decodedText(copy.bytes);
        if (!copyText) {
            continue;
        }
        if (fileText && *copyText == *fileText) {
            repeatingCopies.append(copy.path);
            continue;
        }
        // Shown as the file's text only while the file is what that write left of it: the copy
        // names this very file, the write had begun, and the file holds the new bytes up to some
        // place and the old ones after it.
        const bool torn = bytes && copy.namesFile && copy.writingBegun && copy.before
            && atomicfilewrite::leftTornBy(*bytes, copy.bytes, *copy.before);
        Offer& offer = add(EditorWorkbenchRecoveredText::Origin::interruptedSave, std::move(*copyText), copy.modifiedNanoseconds);
        offer.copies.append(copy.path);
        offer.recovered.origin = EditorWorkbenchRecoveredText::Origin::interruptedSave;
        offer.tornFile = offer.tornFile || torn;
    }
    QList<EditorWorkbenchRecoveryFolder::Entry> repeatingEntries;
    if (recovery) {
        // What this writer and writers that are gone kept (not what another running instance holds).
        // Under the file's real path and the path it was opened by: any road to the file finds them.
        QList<EditorWorkbenchRecoveryFolder::Entry> entries;
        for (const QByteArray& known : recoveryNames(name)) {
            for (EditorWorkbenchRecoveryFolder::Entry& entry : recovery->offers(known)) {
                const bool seen = std::any_of(entries.cbegin(), entries.cend(), [&entry](const EditorWorkbenchRecoveryFolder::Entry& other) {
                    return other.name == entry.name;
                });
                if (!seen) {
                    entries.append(std::move(entry));
                }
            }
        }
        for (EditorWorkbenchRecoveryFolder::Entry& entry : entries) {
            QString kept = QString::fromUtf8(entry.text);
            entry.text = QByteArray();
            if (fileText && kept == *fileText) {
                // On disk after all (a save that went through after the text was kept).
                repeatingEntries.append(entry);
                continue;
            }
            Offer& offer = add(EditorWorkbenchRecoveredText::Origin::unsavedEdits, std::move(kept), entry.modifiedNanoseconds);
            offer.entries.append(entry);
        }
    }
    // A torn file's own write comes first (its text stands in for the file's); then the newest.
    std::stable_sort(offers.begin(), offers.end(), [](const Offer& first, const Offer& second) {
        if (first.tornFile != second.tornFile) {
            return first.tornFile;
        }
        return first.modifiedNanoseconds > second.modifiedNanoseconds;
    });
    for (const QByteArray& copy : std::as_const(repeatingCopies)) {
        atomicfilewrite::removeCompleteCopy(copy);
    }
    if (recovery) {
        recovery->removeOffered(repeatingEntries);
    }
    if (!offers.isEmpty()) {
        loaded.recovered = offers.first().recovered;
    }
    format.offers = std::move(offers);
}


std::optional<QString> EditorWorkbenchFileAccess::save(const QUrl& url, const QString& text)
{
    const EditorWorkbenchSaveOutcome outcome = write(url, text);
    if (outcome.kind == EditorWorkbenchSaveOutcome::Kind::saved) {
        return std::nullopt;
    }
    return outcome.message;
}

EditorWorkbenchSaveOutcome EditorWorkbenchFileAccess::write(const QUrl& url, const FrozenText& text,
                                                           EditorWorkbenchSaveMode mode,
                                                           std::function<bool(const QByteArray&)> mayWriteAt)
{
    // The URL's exact bytes: QUrl::toLocalFile would replace those that are not UTF-8.
    const QString path = localfilepath::toLocalText(url);
    if (!url.isLocalFile() || path.isEmpty()) {
        return EditorWorkbenchSaveOutcome::failed(QStringLiteral("Only local files can be saved."));
    }
    FileFormat format;
    atomicfilewrite::Options options;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        format = m_formats.value(path);
        options.write = m_write;
        options.setTimes = m_setTimes;
        if (m_stageObserver) {
            options.reached = m_stageObserver;
        }
        recovery = m_recovery;
    }
    if (format.refused) {
        return EditorWorkbenchSaveOutcome::failed(
            QStringLiteral("%1 was not opened for editing and is left unchanged.").arg(quotedName(path)));
    }

    const QByteArrayView byteOrderMark = format.byteOrderMark ? QByteArrayView(kByteOrderMark) : QByteArrayView();
    const std::optional<qint64> textSize = frozenutf8::size(text);
    if (!textSize) {
        return EditorWorkbenchSaveOutcome::failed(
            QStringLiteral("%1 was not saved: the text holds characters that cannot be written as UTF-8.").arg(quotedName(path)));
    }
    // The file's bytes are made as they are written (and hashed on the way, for the identity recorded
    // once they are on disk), never held whole.
    QCryptographicHash writtenHash(QCryptographicHash::Sha1);
    const atomicfilewrite::ByteSource bytes{byteOrderMark.size() + *textSize, [&](const atomicfilewrite::ByteSink& sink) {
                                                writtenHash.reset();
                                                return frozenutf8::write(text, byteOrderMark, [&](QByteArrayView chunk) {
                                                    writtenHash.addData(chunk);
                                                    return sink(chunk);
                                                });
                                            }};
    const auto hashOfBytes = [&] { return utf8ContentHash(text, byteOrderMark); };
    // The text's own bytes, as the recovery folder keeps them (without a byte order mark): made whole
    // only for a text kept there.
    const auto textBytes = [&] { return text.toUtf8().value_or(QByteArray()); };

    const QByteArray name = systemPath(path);
    // What was not saved is kept where it outlives the process, beside a text of the file that is
    // offered and not answered yet. A keep that fails is said with the outcome: the text then lives in
    // the editor only.
    const auto notSaved = [&](EditorWorkbenchSaveOutcome outcome) {
        if (recovery) {
            QMutexLocker ownEntry(&ownEntryMutex());
            const EditorWorkbenchRecoveryFolder::Kept kept = freeOwnEntry(path)
                ? keepFor(*recovery, name, textBytes())
                : EditorWorkbenchRecoveryFolder::Kept{offerHoldsTheEntry()};
            if (!kept) {
                outcome.message += QStringLiteral(" %1 is not saved, and could not be kept for recovery: %2.")
                                       .arg(quotedName(path), kept.problem);
                outcome.notKept = kept.problem;
            }
        }
        return outcome;
    };
    // Changed from what the editor knew, to exactly what this save would write (another program put
    // the editor's text there, a checkout restored it): the text is on disk, and nothing is written
    // over anything.
    const auto alreadyOnDisk = [&] {
        const std::optional<Identity> found = holding(name, bytes.size, hashOfBytes);
        if (found) {
            recordIdentity(path, *found);
            textLanded(path, name, recovery);
        }
        return found.has_value();
    };
    const auto changedMessage = [&] {
        return QStringLiteral("%1 was changed outside the editor; the editor's text is not saved over it.").arg(quotedName(path));
    };
    const auto removedMessage = [&] {
        return QStringLiteral("%1 was deleted or moved outside the editor; it is not saved again.").arg(quotedName(path));
    };
    if (mode == EditorWorkbenchSaveMode::overwrite && (format.seen || format.identity)) {
        // The user chose the editor's text over the file as they were told it is (changed, gone, or
        // as last read when a save failed): a file changed again since, or back where it was gone, is
        // a new change they have not seen, and is not written over.
        Identity expected = format.seen ? *format.seen : *format.identity;
        const EditorWorkbenchDiskState state = compare(expected, name);
        if (state == EditorWorkbenchDiskState::changed && alreadyOnDisk()) {
            return EditorWorkbenchSaveOutcome::saved();
        }
        if (state != EditorWorkbenchDiskState::unchanged) {
            noteSeen(path, state, name);
            return notSaved(state == EditorWorkbenchDiskState::changed
                                ? EditorWorkbenchSaveOutcome::changedOutside(changedMessage())
                                : EditorWorkbenchSaveOutcome::removedOutside(removedMessage()));
        }
        // Compared again right before the new bytes take the file's place; a file that was gone is
        // made only where nothing has been put at its name meanwhile (see atomicfilewrite::replace).
        options.fileStillAsRead = [expected, name]() mutable {
            return compare(expected, name) == EditorWorkbenchDiskState::unchanged;
        };
    }
    if (mode == EditorWorkbenchSaveMode::checked && format.identity) {
        Identity refreshed = *format.identity;
        const EditorWorkbenchDiskState state = compare(refreshed, name);
        refreshIdentity(path, *format.identity, refreshed);
        noteSeen(path, state, name);
        switch (state) {
        case EditorWorkbenchDiskState::unchanged:
            break;
        case EditorWorkbenchDiskState::changed:
            if (alreadyOnDisk()) {
                return EditorWorkbenchSaveOutcome::saved();
            }
            return notSaved(EditorWorkbenchSaveOutcome::changedOutside(changedMessage()));
        case EditorWorkbenchDiskState::removed:
            return notSaved(EditorWorkbenchSaveOutcome::removedOutside(removedMessage()));
        }
        // Compared again right before the new bytes take the file's place: another program may
        // write it while the copy is written and flushed.
        options.fileStillAsRead = [known = refreshed, name]() mutable {
            return compare(known, name) == EditorWorkbenchDiskState::unchanged;
        };
    }
    // A file in a folder where no copy can be made beside it is rewritten in place: until its new
    // bytes are on disk, the recovery folder holds them.
    const QByteArray target = atomicfilewrite::replacedPath(name);
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    if (recovery && !format.ownEntryOffered() && ::access(target.constData(), F_OK) == 0
        && ::access(folder.isEmpty() ? "." : folder.constData(), W_OK) != 0) {
        keepFor(*recovery, name, textBytes());
    }
    options.mayWriteAt = std::move(mayWriteAt);
    const atomicfilewrite::Result result = atomicfilewrite::replace(name, bytes, options);
    if (result.step == atomicfilewrite::Result::Step::changed) {
        noteSeen(path, EditorWorkbenchDiskState::changed, name);
        return notSaved(EditorWorkbenchSaveOutcome::changedOutside(changedMessage()));
    }
    if (result.error != 0) {
        return notSaved(EditorWorkbenchSaveOutcome::failed(saveFailure(path, result), result.error));
    }
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        recordIdentity(path, identityOf(status, writtenHash.result()));
    }
    textLanded(path, name, recovery);
    return EditorWorkbenchSaveOutcome::saved();
}

std::optional<EditorWorkbenchFileAccess::Identity> EditorWorkbenchFileAccess::holding(
    const QByteArray& name, qint64 size, const std::function<QByteArray()>& bytesHash)
{
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || qint64(status.st_size) != size) {
        return std::nullopt;
    }
    // Recorded with the times found before the bytes were read: a write meanwhile is a change later.
    const std::optional<QByteArray> hash = fileContentHash(name);
    if (!hash || *hash != bytesHash()) {
        return std::nullopt;
    }
    return identityOf(status, *hash);
}

bool EditorWorkbenchFileAccess::holdsText(const QUrl& url, const FrozenText& text)
{
    const QString path = localfilepath::toLocalText(url);
    if (!url.isLocalFile() || path.isEmpty()) {
        return false;
    }
    FileFormat format;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        format = m_formats.value(path);
        recovery = m_recovery;
    }
    if (format.refused || !format.identity) {
        return false;
    }
    const QByteArrayView byteOrderMark = format.byteOrderMark ? QByteArrayView(kByteOrderMark) : QByteArrayView();
    const std::optional<qint64> size = frozenutf8::size(text);
    const QByteArray name = systemPath(path);
    const std::optional<Identity> found = size ? holding(name, byteOrderMark.size() + *size,
                                                         [&] { return utf8ContentHash(text, byteOrderMark); })
                                               : std::nullopt;
    if (!found) {
        return false;
    }
    recordIdentity(path, *found);
    textLanded(path, name, recovery);
    return true;
}

void EditorWorkbenchFileAccess::textLanded(const QString& path, const QByteArray& name,
                                           const std::shared_ptr<const EditorWorkbenchRecoveryFolder>& recovery)
{
    // The text is on disk: what held it as not saved goes, and so do the recovered texts the user
    // kept (what was just written, or an older state of it). Offers not answered yet stay.
    QList<Offer> answered;
    bool ownEntryStillOffered = false;
    // Until this writer's entry is removed: a Keep may make it an offer meanwhile (offerReplacedText).
    QMutexLocker ownEntry(&ownEntryMutex());
    {
        QMutexLocker locker(&m_mutex);
        if (const auto found = m_formats.find(path); found != m_formats.end()) {
            for (auto offer = found->offers.begin(); offer != found->offers.end();) {
                if (offer->kept) {
                    answered.append(*offer);
                    offer = found->offers.erase(offer);
                } else {
                    ++offer;
                }
            }
            ownEntryStillOffered = found->ownEntryOffered();
        }
    }
    removeOffers(answered, recovery);
    if (recovery && !ownEntryStillOffered) {
        removeFor(*recovery, name);
    }
}

EditorWorkbenchStore::DocumentLoader EditorWorkbenchFileAccess::documentLoader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->load(url); };
}

EditorWorkbenchStore::DocumentLoader EditorWorkbenchFileAccess::documentReloader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->reload(url); };
}

EditorWorkbenchStore::DiskStateReader EditorWorkbenchFileAccess::diskStateReader(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url) { return files->diskState(url); };
}

EditorWorkbenchStore::FileTextCheck EditorWorkbenchFileAccess::fileTextCheck(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    return [files = std::move(files)](const QUrl& url, const FrozenText& text) { return files->holdsText(url, text); };
}

EditorWorkbenchStore::SaveHandler EditorWorkbenchFileAccess::saveHandler(
    std::shared_ptr<EditorWorkbenchFileAccess> files, std::function<void(const QUrl&, const QString&)> failureHandler)
{
    return [files = std::move(files), failureHandler = std::move(failureHandler)](const QUrl& url, const QString& text) {
        if (const std::optional<QString> error = files->save(url, text); error && failureHandler) {
            failureHandler(url, *error);
        }
    };
}

EditorWorkbenchStore::RecoveryHandlers EditorWorkbenchFileAccess::recoveryHandlers(std::shared_ptr<EditorWorkbenchFileAccess> files)
{
    EditorWorkbenchStore::RecoveryHandlers handlers;
    handlers.keep = [files](const QUrl& url, const QString& text) { return files->keepUnsavedText(url, text); };
    handlers.forget = [files](const QUrl& url) { files->forgetUnsavedText(url); };
    handlers.resolve = [files](const QUrl& url, bool keep) { return files->resolveRecoveredText(url, keep); };
    handlers.offerReplaced = [files](const QUrl& url, const QString& text) { return files->offerReplacedText(url, text); };
    return handlers;
}

} // namespace kestrova
