/*
 * Describes a source-control command as a plain value, without running it. Each static function
 * builds one case: a struct with its arguments, or a Simple enumerator where there are none. The
 * result sits in a variant, which GitCommandBus visits to choose the service calls. Commands can
 * therefore be copied, compared and handed over before anything touches a repository.
 */
#pragma once

#include "GitDomain/GitDiffScope.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kestrova {

// The source-control commands. Two commands are equal when case and payload are equal.
struct GitCommand {
    struct LoadDiff {
        GitDiffScope scope;
        bool operator==(const LoadDiff&) const = default;
    };
    // The limit is not checked here or in the bus, which hands it to the service's log unchanged.
    struct LoadLog {
        qint64 limit = 0;
        bool operator==(const LoadLog&) const = default;
    };
    // The paths go to the service as they are, so they must be relative to the repository root, as
    // GitService requires.
    struct Stage {
        QStringList paths;
        bool operator==(const Stage&) const = default;
    };
    struct Unstage {
        QStringList paths;
        bool operator==(const Unstage&) const = default;
    };
    struct Discard {
        QStringList paths;
        bool operator==(const Discard&) const = default;
    };
    // Any message can be stored, even a blank one; the bus refuses that when the command is
    // executed.
    struct Commit {
        QString message;
        bool amend = false;
        bool operator==(const Commit&) const = default;
    };
    // Has the same fields as Commit but is a type of its own, because the type alone tells the bus
    // to push afterwards.
    struct CommitAndPush {
        QString message;
        bool amend = false;
        bool operator==(const CommitAndPush&) const = default;
    };
    struct Checkout {
        QString branch;
        bool operator==(const Checkout&) const = default;
    };
    struct CreateBranch {
        QString name;
        bool checkout = false;
        bool operator==(const CreateBranch&) const = default;
    };
    // A missing message and an empty one are different values, both in comparison and in what the
    // service receives.
    struct StashPush {
        std::optional<QString> message;
        bool includeUntracked = false;
        bool operator==(const StashPush&) const = default;
    };
    struct StashApply {
        std::optional<QString> name;
        bool operator==(const StashApply&) const = default;
    };
    struct StashPop {
        std::optional<QString> name;
        bool operator==(const StashPop&) const = default;
    };
    // The name is required here, while apply and pop accept a command without one.
    struct StashDrop {
        QString name;
        bool operator==(const StashDrop&) const = default;
    };
    // The cases without payload.
    enum class Simple { refresh, loadBranches, fetch, pull, push, sync, loadStashes };

    using Value = std::variant<LoadDiff, LoadLog, Stage, Unstage, Discard, Commit, CommitAndPush, Checkout,
                               CreateBranch, StashPush, StashApply, StashPop, StashDrop, Simple>;
    // Holds exactly one case at a time. A new alternative also needs a handler in the bus's visit.
    Value value;

    // Arguments are taken by value and moved into the payload, so a caller passing a temporary
    // avoids a copy.
    static GitCommand loadDiff(GitDiffScope scope) { return {LoadDiff{std::move(scope)}}; }
    static GitCommand loadLog(qint64 limit) { return {LoadLog{limit}}; }
    static GitCommand stage(QStringList paths) { return {Stage{std::move(paths)}}; }
    static GitCommand unstage(QStringList paths) { return {Unstage{std::move(paths)}}; }
    static GitCommand discard(QStringList paths) { return {Discard{std::move(paths)}}; }
    static GitCommand commit(QString message, bool amend) { return {Commit{std::move(message), amend}}; }
    static GitCommand commitAndPush(QString message, bool amend) { return {CommitAndPush{std::move(message), amend}}; }
    static GitCommand checkout(QString branch) { return {Checkout{std::move(branch)}}; }
    static GitCommand createBranch(QString name, bool checkout) { return {CreateBranch{std::move(name), checkout}}; }
    static GitCommand stashPush(std::optional<QString> message, bool includeUntracked)
    {
        return {StashPush{std::move(message), includeUntracked}};
    }
    static GitCommand stashApply(std::optional<QString> name) { return {StashApply{std::move(name)}}; }
    static GitCommand stashPop(std::optional<QString> name) { return {StashPop{std::move(name)}}; }
    static GitCommand stashDrop(QString name) { return {StashDrop{std::move(name)}}; }
    static GitCommand refresh() { return {Simple::refresh}; }
    static GitCommand loadBranches() { return {Simple::loadBranches}; }
    static GitCommand fetch() { return {Simple::fetch}; }
    static GitCommand pull() { return {Simple::pull}; }
    static GitCommand push() { return {Simple::push}; }
    static GitCommand sync() { return {Simple::sync}; }
    static GitCommand loadStashes() { return {Simple::loadStashes}; }

    // The variant compares the active case before the payload, so commit("m", false) differs from
    // commitAndPush("m", false). It relies on the operator== of each payload struct; a new struct
    // without one would leave this operator deleted.
    bool operator==(const GitCommand&) const = default;
};

} // namespace kestrova
