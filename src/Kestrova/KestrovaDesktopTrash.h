#pragma once

#include <QByteArray>
#include <QString>

namespace kestrova {

// Moving files and folders into the user's desktop trash, so that a deletion can be undone from the
// file manager.
//
// Qt's QFile::moveToTrash is used, with two guards for Qt 6.4: when the trash folder's parent
// ($XDG_DATA_HOME, else ~/.local/share) does not exist it makes "files" and "info" in the process's
// current folder, moves the item there and still answers true. So the trash folders are made first,
// and a move only counts when the item landed in a trash folder; an item that landed anywhere else is
// put back where it was.
class KestrovaDesktopTrash {
public:
    enum class Outcome {
        trashed, // the item is in a trash folder now
        missing, // nothing exists at the path (a link counts as existing, even a broken one)
        refused, // the item is still where it was
    };

    // The user's trash folder: "Trash" in $XDG_DATA_HOME, else in ~/.local/share.
    static QString homeTrashPath();
    // Makes the trash folder with its "files" and "info" folders where they are missing, each new
    // folder readable by the user only. False when they are not all there afterwards.
    static bool prepareHomeTrash();
    // Whether a path returned by the trash lies in the user's trash, or in the trash folder of another
    // file system's top folder (".Trash/<uid>" or ".Trash-<uid>").
    static bool isInTrash(const QString& pathInTrash);

    // Moves the item at this native path into the trash. Items whose names Qt cannot address (bytes
    // that are not valid in the file-name encoding) are refused.
    static Outcome moveToTrash(const QByteArray& nativePath);
};

} // namespace kestrova
