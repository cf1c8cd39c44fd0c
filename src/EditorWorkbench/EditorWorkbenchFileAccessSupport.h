#pragma once

// What the editor's file access shares between its reads, its saves and the texts it keeps for
// recovery: the names handed to the system, hashes of contents, the words for a failed save, and the
// recovery folder's entries under each name of a file.

#include "EditorEngine/FrozenTextUtf8.h"
#include "EditorWorkbench/EditorWorkbenchAtomicFileWrite.h"
#include "EditorWorkbench/EditorWorkbenchRecoveryFolder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <optional>

struct timespec;

namespace kestrova::fileaccess {

Q_DECLARE_LOGGING_CATEGORY(lcFileAccess)

inline const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

// A file's times have a granularity (a clock tick, or whole seconds on some file systems): a record
// taken within this span of the last modification cannot tell a later write of the same size.
inline constexpr qint64 kTimestampUncertaintyNanoseconds = 2'000'000'000;

// Names that are not UTF-8 reach us with their bytes escaped (see fileNameEncoding); these are the
// bytes to hand to the system.
QByteArray systemPath(const QString& path);
QString quotedName(const QString& path);
QString systemError(int error);
qint64 nanoseconds(const struct timespec& time);
qint64 nowNanoseconds();
QByteArray contentHash(QByteArrayView bytes);
// The hash of the whole file (as `contentHash` gives it for its bytes), read a chunk at a time so that
// a check made while a save holds the new bytes never holds the old ones too; none when it cannot be
// read, is not a regular file or is over the limit.
std::optional<QByteArray> fileContentHash(const QByteArray& name);
// The hash of `text` in UTF-8 after `prefix` (as `contentHash` gives it for those bytes), made a chunk
// at a time; the hash of what it could make of a text with a lone surrogate.
QByteArray utf8ContentHash(const FrozenText& text, QByteArrayView prefix);
QString saveFailure(const QString& path, const atomicfilewrite::Result& result);
// The text of a file's bytes without its byte order mark; none for bytes that are no UTF-8 text.
std::optional<QString> decodedText(QByteArrayView bytes);
// The paths the recovery folder knows a file by: where it really is, every link on the way followed
// (what a text is kept under, so that any road to the file finds it), then the path it was opened
// by when that differs (what was kept under it before).
QList<QByteArray> recoveryNames(const QByteArray& name);
// Keeps `text` under the file's real path; what this writer kept under another name of it goes.
EditorWorkbenchRecoveryFolder::Kept keepFor(const EditorWorkbenchRecoveryFolder& recovery, const QByteArray& name,
                                            const QByteArray& text);
// Held by a save that removes this writer's entry once it is on disk, and by a Keep that makes that
// entry an offer: the one never removes what the other just made an offer.
QMutex& ownEntryMutex();
// Removes what this writer kept for the file under any of its names.
void removeFor(const EditorWorkbenchRecoveryFolder& recovery, const QByteArray& name);
QString megabytes(qint64 bytes);
// Why a text was not kept: this writer's entry holds an offer not answered yet and could not be set aside.
inline QString offerHoldsTheEntry()
{
    return QStringLiteral("a recovered text of it waits for Keep or Discard where this text would be kept");
}

} // namespace kestrova::fileaccess
