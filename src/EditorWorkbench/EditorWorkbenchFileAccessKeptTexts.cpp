// The texts kept outside the file: the recovery folder's entries an open file's editor keeps, forgets
// and offers, and the user's answers to the offers.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchFileAccessSupport.h"

#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"

#include "FileSystemDomain/LocalFilePath.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <algorithm>

namespace kestrova {

using namespace fileaccess;

void EditorWorkbenchFileAccess::setRecoveryFolder(std::shared_ptr<const EditorWorkbenchRecoveryFolder> folder)
{
    // What keeps killed at an earlier launch left behind goes now, once per folder and process, on
    // the shared pool: a folder with many entries is never listed on the caller's (main) thread.
    if (folder && !folder->folder().isEmpty()) {
        static QMutex cleanedMutex;
        static QSet<QByteArray> cleaned;
        bool first = false;
        {
            QMutexLocker locker(&cleanedMutex);
            first = !cleaned.contains(folder->folder());
            cleaned.insert(folder->folder());
        }
        if (first) {
            QThreadPool::globalInstance()->start([folder] { folder->removeTemporariesOfDeadWriters(); });
        }
    }
    QMutexLocker locker(&m_mutex);
    m_recovery = std::move(folder);
}

bool EditorWorkbenchFileAccess::isOffered(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    return m_formats.value(path).ownEntryOffered();
}

bool EditorWorkbenchFileAccess::freeOwnEntry(const QString& path)
{
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    QList<EditorWorkbenchRecoveryFolder::Entry> offered;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
        if (const auto found = m_formats.constFind(path); found != m_formats.cend()) {
            for (const Offer& offer : found->offers) {
                for (const EditorWorkbenchRecoveryFolder::Entry& entry : offer.entries) {
                    if (!offer.kept && entry.own) {
                        offered.append(entry);
                    }
                }
            }
        }
    }
    if (offered.isEmpty()) {
        return true;
    }
    if (!recovery) {
        return false;
    }
    bool freed = true;
    for (const EditorWorkbenchRecoveryFolder::Entry& entry : std::as_const(offered)) {
        const std::optional<EditorWorkbenchRecoveryFolder::Entry> aside = recovery->setAside(entry);
        if (!aside) {
            freed = false;
            continue;
        }
        QMutexLocker locker(&m_mutex);
        for (Offer& offer : m_formats[path].offers) {
            for (EditorWorkbenchRecoveryFolder::Entry& held : offer.entries) {
                if (held.own && held.name == entry.name) {
                    held = *aside;
                }
            }
        }
    }
    return freed;
}

QString EditorWorkbenchFileAccess::keepUnsavedText(const QUrl& url, const QString& text)
{
    const QString path = localfilepath::toLocalText(url);
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
    }
    if (!recovery || !url.isLocalFile() || path.isEmpty()) {
        return {};
    }
    // A text offered from the folder and not answered yet stays as it is: the user has not seen it.
    // The editor's text is kept beside it.
    QMutexLocker ownEntry(&ownEntryMutex());
    if (!freeOwnEntry(path)) {
        return offerHoldsTheEntry();
    }
    // Also asked when the application is about to end (a signal, say): the text is at risk, and
    // the log is the last place left to say so then.
    const EditorWorkbenchRecoveryFolder::Kept kept = keepFor(*recovery, systemPath(path), text.toUtf8());
    if (!kept) {
        qCWarning(lcFileAccess).noquote() << QStringLiteral("%1 is not saved, and could not be kept for recovery: %2; its text is lost when the application ends.")
                                                 .arg(quotedName(path), kept.problem);
    }
    return kept.problem;
}

void EditorWorkbenchFileAccess::forgetUnsavedText(const QUrl& url)
{
    const QString path = localfilepath::toLocalText(url);
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
    }
    if (recovery && url.isLocalFile() && !path.isEmpty() && !isOffered(path)) {
        removeFor(*recovery, systemPath(path));
    }
}

std::optional<EditorWorkbenchRecoveredText> EditorWorkbenchFileAccess::resolveRecoveredText(const QUrl& url, bool keep)
{
    const QString path = localfilepath::toLocalText(url);
    QList<Offer> discarded;
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    std::optional<EditorWorkbenchRecoveredText> next;
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_formats.find(path);
        if (found == m_formats.end()) {
            return std::nullopt;
        }
        QList<Offer>& offers = found->offers;
        // The offer answered is the first one not answered yet; the others stay as they are.
        const auto shown = std::find_if(offers.begin(), offers.end(), [](const Offer& offer) { return !offer.kept; });
        if (shown != offers.end()) {
            if (keep) {
                shown->kept = true;
            } else {
                discarded.append(*shown);
                offers.erase(shown);
            }
        }
        const auto following = std::find_if(offers.cbegin(), offers.cend(), [](const Offer& offer) { return !offer.kept; });
        if (following != offers.cend()) {
            next = following->recovered;
        }
        recovery = m_recovery;
    }
    removeOffers(discarded, recovery);
    return next;
}

std::optional<EditorWorkbenchRecoveredText> EditorWorkbenchFileAccess::offerReplacedText(const QUrl& url, const QString& text)
{
    const QString path = localfilepath::toLocalText(url);
    std::shared_ptr<const EditorWorkbenchRecoveryFolder> recovery;
    {
        QMutexLocker locker(&m_mutex);
        recovery = m_recovery;
    }
    // Not between a save's look at the offers and its removal of this writer's entry.
    QMutexLocker ownEntry(&ownEntryMutex());
    if (!recovery || !url.isLocalFile() || path.isEmpty() || !freeOwnEntry(path)) {
        return std::nullopt;
    }
    const QByteArray name = systemPath(path);
    if (!keepFor(*recovery, name, text.toUtf8())) {
        return std::nullopt;
    }
    std::optional<EditorWorkbenchRecoveryFolder::Entry> entry = recovery->find(recoveryNames(name).first());
    if (!entry) {
        return std::nullopt;
    }
    entry->text = QByteArray();
    QMutexLocker locker(&m_mutex);
    QList<Offer>& offers = m_formats[path].offers;
    for (Offer& offer : offers) {
        if (offer.kept) {
            // This writer's entry holds the new offer now: the save of a kept one does not take it.
            offer.entries.removeIf([](const EditorWorkbenchRecoveryFolder::Entry& held) { return held.own; });
        }
    }
    const auto firstUnanswered = std::find_if(offers.begin(), offers.end(), [](const Offer& offer) { return !offer.kept; });
    Offer offer{EditorWorkbenchRecoveredText{EditorWorkbenchRecoveredText::Origin::replacedByKeep, text}, {}, {*entry},
                entry->modifiedNanoseconds, false, false};
    offers.insert(firstUnanswered, offer);
    return offer.recovered;
}

void EditorWorkbenchFileAccess::removeOffers(const QList<Offer>& offers,
                                             const std::shared_ptr<const EditorWorkbenchRecoveryFolder>& recovery)
{
    for (const Offer& offer : offers) {
        for (const QByteArray& copy : offer.copies) {
            atomicfilewrite::removeCompleteCopy(copy);
        }
        if (recovery) {
            recovery->removeOffered(offer.entries);
        }
    }
}

} // namespace kestrova
