#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestrova::testing {

// A group of this machine, found in its account and group databases, for a row of a test about who
// may write to what a group may write.
struct AccountGroup {
    QString name; // the row's words
    gid_t gid = 0;
    bool othersIn = false; // someone besides this user and root can act with it
    std::optional<uid_t> other; // such a user, to write there for real
};

namespace accountgroups {

inline bool isSelfOrRoot(uid_t uid)
{
    return uid == 0 || uid == ::geteuid();
}

inline std::optional<uid_t> uidOf(const char* name)
{
    const struct passwd* account = ::getpwnam(name);
    return account ? std::optional<uid_t>(account->pw_uid) : std::nullopt;
}

// An account other than this user and root with `gid` as its primary group.
inline std::optional<uid_t> primaryMember(gid_t gid)
{
    std::optional<uid_t> found;
    ::setpwent();
    while (const struct passwd* account = ::getpwent()) {
        if (account->pw_gid == gid && !isSelfOrRoot(account->pw_uid)) {
            found = account->pw_uid;
            break;
        }
    }
    ::endpwent();
    return found;
}

// A listed member other than this user and root (an unknown name counts, with no uid to act as).
inline std::optional<std::optional<uid_t>> listedMember(const struct group& entry)
{
    for (char** member = entry.gr_mem; member && *member; ++member) {
        const std::optional<uid_t> uid = uidOf(*member);
        if (!uid || !isSelfOrRoot(*uid)) {
            return uid;
        }
    }
    return std::nullopt;
}

} // namespace accountgroups

// The four kinds of group, each when this machine has one: a group no one else can be in (besides this
// user's primary group), one that lists another member, another account's primary group, and this
// user's own primary group.
inline std::vector<AccountGroup> accountGroupsOfEachKind()
{
    using namespace accountgroups;
    std::vector<AccountGroup> kinds;
    std::optional<AccountGroup> alone;
    std::optional<AccountGroup> listed;
    std::vector<gid_t> gids;
    ::setgrent();
    while (const struct group* entry = ::getgrent()) {
        gids.push_back(entry->gr_gid);
        if (!listed) {
            if (const auto member = listedMember(*entry)) {
                listed = AccountGroup{QStringLiteral("a group that lists another member"), entry->gr_gid, true, *member};
            }
        }
    }
    ::endgrent();
    for (const gid_t gid : gids) {
        const struct group* entry = ::getgrgid(gid);
        if (!alone && gid != ::getegid() && entry && !listedMember(*entry) && !primaryMember(gid)) {
            alone = AccountGroup{QStringLiteral("a group no one but this user and root can be in"), gid, false, std::nullopt};
        }
    }
    if (alone) {
        kinds.push_back(*alone);
    }
    if (listed) {
        kinds.push_back(*listed);
    }
    if (const struct passwd* nobody = ::getpwnam("nobody"); nobody && !isSelfOrRoot(nobody->pw_uid)) {
        kinds.push_back(AccountGroup{QStringLiteral("another account's primary group"), nobody->pw_gid, true, nobody->pw_uid});
    }
    kinds.push_back(AccountGroup{QStringLiteral("this user's own primary group"), ::getegid(),
                                 primaryMember(::getegid()).has_value(), primaryMember(::getegid())});
    return kinds;
}

} // namespace kestrova::testing
