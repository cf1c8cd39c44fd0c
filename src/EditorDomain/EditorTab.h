#pragma once

#include "AppMessagingDomain/Json.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <utility>

namespace kestrova {

// One tab of an editor group: its own identity (two tabs on one document still differ), the document
// it shows (a standardized file URL or a comparison URL; tabs are matched to documents by it), the
// title shown verbatim, and three flags that are carried and serialised but read by no operation.
// Equal over all six fields; the title compares as Unicode text.
// Serialised as {"id", "bufferID", "title", "isPinned", "isPreview", "isDirtySnapshot"}, all required.
struct EditorTab {
    QUuid id;
    QUrl bufferID;
    QString title;
    bool isPinned = false;
    bool isPreview = false;
    bool isDirtySnapshot = false;

    EditorTab() = default;
    EditorTab(QUuid id, QUrl bufferID, QString title, bool isPinned, bool isPreview, bool isDirtySnapshot)
        : id(id)
        , bufferID(std::move(bufferID))
        , title(std::move(title))
        , isPinned(isPinned)
        , isPreview(isPreview)
        , isDirtySnapshot(isDirtySnapshot)
    {
    }

    JsonValue toJson() const;
    static EditorTab fromJson(const QJsonValue& value);

    bool operator==(const EditorTab& other) const;
};

namespace editorurl {

// A URL as its absolute, percent-encoded string.
JsonValue toJson(const QUrl& url);
// Reads that string strictly: an empty or malformed URL string is a JsonDecodingError.
QUrl fromJson(const QJsonValue& value, QStringView context);

} // namespace editorurl

} // namespace kestrova
