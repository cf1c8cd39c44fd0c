/*
 * Describes how far the indexing of one workspace has come, as a plain value that can be compared
 * and stored as JSON. A state joins a phase with optional progress, snapshot and message, and the
 * phase decides which of them the factories fill in. A state is built whole for each step instead
 * of being changed bit by bit, which keeps parts of an earlier phase from lingering.
 */
#pragma once

#include "AppMessagingDomain/Json.h"
#include "WorkspaceIndexingDomain/WorkspaceIndexSnapshot.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestrova {

// Where indexing of one workspace stands. The raw strings are the case names.
enum class WorkspaceIndexingPhase {
    idle,
    scanningFiles,
    startingLanguageServices,
    indexing,
    ready,
    degraded,
    failed,
};

QString rawValue(WorkspaceIndexingPhase phase);
std::optional<WorkspaceIndexingPhase> workspaceIndexingPhaseFromRawValue(const QString& raw);
JsonValue toJson(WorkspaceIndexingPhase phase);
WorkspaceIndexingPhase workspaceIndexingPhaseFromJson(const QJsonValue& value);
// scanningFiles, startingLanguageServices and indexing.
bool isInProgress(WorkspaceIndexingPhase phase);

// The leading :: is needed: inside this namespace the name qHash finds only the overloads declared
// here, and none of them takes an int.
inline size_t qHash(WorkspaceIndexingPhase phase, size_t seed = 0)
{
    return ::qHash(static_cast<int>(phase), seed);
}

// How far a run has come.
struct WorkspaceIndexingProgress {
    qint64 completedUnitCount = 0;
    // Empty means the total is unknown, which differs from 0. Code that works out a fraction has
    // to handle both.
    std::optional<qint64> totalUnitCount;

    WorkspaceIndexingProgress() = default;
    // Raises negative counts to 0; an absent total stays absent.
    WorkspaceIndexingProgress(qint64 completedUnitCount, std::optional<qint64> totalUnitCount = std::nullopt);

    JsonValue toJson() const;
    static WorkspaceIndexingProgress fromJson(const QJsonValue& value);
    bool operator==(const WorkspaceIndexingProgress&) const = default;
};

// The state of one workspace's indexing.
struct WorkspaceIndexingState {
    WorkspaceIndexingPhase phase = WorkspaceIndexingPhase::idle;
    // Filled in only by the scanningFiles and indexing factories, and optional even there.
    std::optional<WorkspaceIndexingProgress> progress;
    std::optional<WorkspaceIndexSnapshot> snapshot;
    // Set by the degraded and failed factories.
    std::optional<QString> message;

    WorkspaceIndexingState() = default;
    // Accepts any combination of parts; the pairing of phase and parts comes from the factories
    // below.
    WorkspaceIndexingState(WorkspaceIndexingPhase phase, std::optional<WorkspaceIndexingProgress> progress,
                           std::optional<WorkspaceIndexSnapshot> snapshot, std::optional<QString> message)
        : phase(phase), progress(std::move(progress)), snapshot(std::move(snapshot)), message(std::move(message))
    {
    }

    static WorkspaceIndexingState idle();
    static WorkspaceIndexingState scanningFiles(std::optional<WorkspaceIndexingProgress> progress = std::nullopt);
    static WorkspaceIndexingState startingLanguageServices(WorkspaceIndexSnapshot snapshot);
    static WorkspaceIndexingState indexing(WorkspaceIndexSnapshot snapshot,
                                           std::optional<WorkspaceIndexingProgress> progress = std::nullopt);
    static WorkspaceIndexingState ready(WorkspaceIndexSnapshot snapshot);
    static WorkspaceIndexingState degraded(std::optional<WorkspaceIndexSnapshot> snapshot, QString message);
    static WorkspaceIndexingState failed(QString message);

    JsonValue toJson() const;
    static WorkspaceIndexingState fromJson(const QJsonValue& value);
    // Compares the snapshot as well, so two ready states with different files are unequal.
    bool operator==(const WorkspaceIndexingState&) const = default;
};

} // namespace kestrova
