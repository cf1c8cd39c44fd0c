#pragma once

#include "EditorWorkbench/EditorWorkbenchLoadedText.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kestrova {

// Reads and writes the files behind editor documents. Safe from any thread.
//
// A file is opened only when it is a regular file of at most `kMaximumFileBytes` whose bytes are
// UTF-8 text without NUL bytes; anything else is refused with a message saying why, and such a file
// is never written afterwards. Line endings stay as they are in the text, and a UTF-8 byte order mark
// the file started with is kept out of the text and written back in front of it, so bytes the user
// did not change are written back unchanged. A file that does not exist opens empty. Writes replace
// the file atomically (temporary file renamed over it), keeping its permissions.
class EditorWorkbenchFileAccess {
public:
    static constexpr qint64 kMaximumFileBytes = 64 * 1024 * 1024;

    EditorWorkbenchLoadedText load(const QUrl& url);
    // None when written, else why not.
    std::optional<QString> save(const QUrl& url, const QString& text);

    // The store's loader and save handler over a shared instance; a failed save is passed to
    // `failureHandler` (main thread) with the document URL and the message.
    static EditorWorkbenchStore::DocumentLoader documentLoader(std::shared_ptr<EditorWorkbenchFileAccess> files);
    static EditorWorkbenchStore::SaveHandler saveHandler(
        std::shared_ptr<EditorWorkbenchFileAccess> files,
        std::function<void(const QUrl&, const QString&)> failureHandler = {});

private:
    struct FileFormat {
        bool byteOrderMark = false;
        bool refused = false;
    };

    QMutex m_mutex;
    QHash<QString, FileFormat> m_formats;
};

} // namespace kestrova
