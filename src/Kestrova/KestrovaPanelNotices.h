#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kestrova {

// The brief notices the workspace panel's file operations leave for the user: what a deletion moved
// to the trash, or deleted for good, or an ignore file left unread, or a folder not shown in a file manager. One per panel model, made on first use as its child; the window
// shows what it posts the way it shows the store's notices. Main thread only.
class KestrovaPanelNotices final : public QObject {
    Q_OBJECT
public:
    // The notices of `model`, made when it has none yet.
    static KestrovaPanelNotices* of(QObject* model);

    // "Moved “app/a.txt” to the Trash"; for several, their count and the first three names.
    static QString trashedNotice(const QStringList& names);
    // "Deleted “app/a.txt” permanently", likewise.
    static QString deletedNotice(const QStringList& names);
    // "Left “app/sub/a.txt” alone: its folder no longer lies in the workspace folder", likewise.
    static QString outsideWorkspaceNotice(const QStringList& names);
    // "Ignore rules not applied: <why the file was not read>".
    static QString ignoreFileRefusedNotice(const QString& refusal);
    // "Not shown in a file manager: <why the desktop's opener did not start>".
    static QString notRevealedNotice(const QString& problem);

    void post(const QString& text) { Q_EMIT posted(text); }

signals:
    void posted(const QString& text);

private:
    using QObject::QObject;
};

} // namespace kestrova
