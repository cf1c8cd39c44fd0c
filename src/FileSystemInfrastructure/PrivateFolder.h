#pragma once

#include <QByteArray>
#include <QString>

namespace kestrova {

// A folder of this user's that no other local user may enter, reached without following a
// symbolic link anyone could have put on the way.
//
// `open` starts at `base` (a folder named by the user's environment, such as their home or state
// folder; a link there is followed) and goes down `below` one component at a time with
// openat(O_NOFOLLOW | O_DIRECTORY), making a missing component with mode 0700 when asked to. Every
// component below the base must be a real folder owned by the effective user and writable by no
// one else; the last one must also be closed to group and others (read access on a folder of ours
// is taken away, write access is refused). The base itself is held to the same owner and write
// rules when `checkBase` says so. Nothing found unsafe is repaired by deleting it.
class PrivateFolder {
public:
    enum class Base { trusted, ownedByUser };

    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();

    // `below` is a relative path ("a/b/c"; empty for the base itself, which then gets the last
    // component's checks). On failure the answer is not open and `problem()` says why.
    // `tightenLast`: group or other read access on the last folder is taken away rather than refused.
    static PrivateFolder open(const QByteArray& base, const QByteArray& below, bool create, Base checkBase,
                              bool tightenLast = true);

    bool isOpen() const { return m_descriptor >= 0; }
    // The open folder, for openat and its kin; owned by this object.
    int descriptor() const { return m_descriptor; }
    // Why the folder could not be had, naming the component at fault.
    const QString& problem() const { return m_problem; }

private:
    int m_descriptor = -1;
    QString m_problem;
};

} // namespace kestrova
