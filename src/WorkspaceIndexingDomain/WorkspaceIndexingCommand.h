/*
 * Models indexing requests and indexing reports as two value types, each a struct around one
 * std::variant. Every alternative is a struct of its own, so two with the same payload, such as
 * Cancel and Refresh, stay distinct types. The static factories move their arguments into an
 * alternative, and its type picks the variant's case. A receiver finds out what it holds by
 * visiting value.
 */
#pragma once

#include "WorkspaceIndexingDomain/WorkspaceIndexCollection.h"

#include <QList>
#include <QSet>

#include <variant>

namespace kestrova {

// The indexing vocabulary's requests. Nothing sends them yet: the coordinators are called directly.
struct WorkspaceIndexingCommand {
    struct Start {
        WorkspaceDescriptor workspace;
        bool operator==(const Start&) const = default;
    };
    struct StartCollection {
        QList<WorkspaceDescriptor> workspaces;
        bool operator==(const StartCollection&) const = default;
    };
    struct Cancel {
        WorkspaceID id;
        bool operator==(const Cancel&) const = default;
    };
    struct CancelMissing {
        // A set, so repeated ids collapse and order plays no part in equality, whereas
        // StartCollection's list compares in order.
        QSet<WorkspaceID> ids;
        bool operator==(const CancelMissing&) const = default;
    };
    struct Refresh {
        WorkspaceID id;
        bool operator==(const Refresh&) const = default;
    };

    // The first alternative is also the default: a default-constructed command holds a Start with
    // an empty descriptor, so reordering this list changes that.
    std::variant<Start, StartCollection, Cancel, CancelMissing, Refresh> value;

    static WorkspaceIndexingCommand start(WorkspaceDescriptor workspace) { return {Start{std::move(workspace)}}; }
    static WorkspaceIndexingCommand startCollection(QList<WorkspaceDescriptor> workspaces)
    {
        return {StartCollection{std::move(workspaces)}};
    }
    static WorkspaceIndexingCommand cancel(WorkspaceID id) { return {Cancel{std::move(id)}}; }
    static WorkspaceIndexingCommand cancelMissing(QSet<WorkspaceID> ids) { return {CancelMissing{std::move(ids)}}; }
    static WorkspaceIndexingCommand refresh(WorkspaceID id) { return {Refresh{std::move(id)}}; }

    // The variant compares the active alternative before the payload, so cancel(x) and refresh(x)
    // differ for the same id.
    bool operator==(const WorkspaceIndexingCommand&) const = default;
};

// The indexing vocabulary's reports. Nothing publishes them yet: the coordinators report through
// their update callbacks.
struct WorkspaceIndexingEvent {
    struct StateChanged {
        WorkspaceID id;
        WorkspaceIndexingState state;
        bool operator==(const StateChanged&) const = default;
    };
    struct SnapshotUpdated {
        WorkspaceID id;
        WorkspaceIndexSnapshot snapshot;
        bool operator==(const SnapshotUpdated&) const = default;
    };
    struct CollectionUpdated {
        WorkspaceIndexCollectionState state;
        bool operator==(const CollectionUpdated&) const = default;
    };

    std::variant<StateChanged, SnapshotUpdated, CollectionUpdated> value;

    static WorkspaceIndexingEvent stateChanged(WorkspaceID id, WorkspaceIndexingState state)
    {
        return {StateChanged{std::move(id), std::move(state)}};
    }
    static WorkspaceIndexingEvent snapshotUpdated(WorkspaceID id, WorkspaceIndexSnapshot snapshot)
    {
        return {SnapshotUpdated{std::move(id), std::move(snapshot)}};
    }
    static WorkspaceIndexingEvent collectionUpdated(WorkspaceIndexCollectionState state)
    {
        return {CollectionUpdated{std::move(state)}};
    }

    // For two SnapshotUpdated values with equal ids this can walk every file and symbol of both
    // snapshots.
    bool operator==(const WorkspaceIndexingEvent&) const = default;
};

} // namespace kestrova
