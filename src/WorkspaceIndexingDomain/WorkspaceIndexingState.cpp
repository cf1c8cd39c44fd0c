/*
 * Converts indexing phases, progress and states to and from JSON, and builds states whose parts
 * suit their phase. One name table serves the phase conversions in both directions. The state
 * factories fill in only the parts that belong to a phase and leave the others empty. Decoding
 * goes around both the factories and the progress constructor, so it restores the fields as they
 * were written.
 */
#include "WorkspaceIndexingDomain/WorkspaceIndexingState.h"

#include <algorithm>

namespace kestrova {

namespace {

// Each phase needs exactly one row here, as encoding and decoding both search this table. The
// strings are the stored form: changing one makes JSON written earlier unreadable under the new
// name.
constexpr std::pair<WorkspaceIndexingPhase, const char*> kPhaseNames[] = {
    {WorkspaceIndexingPhase::idle, "idle"},
    {WorkspaceIndexingPhase::scanningFiles, "scanningFiles"},
    {WorkspaceIndexingPhase::startingLanguageServices, "startingLanguageServices"},
    {WorkspaceIndexingPhase::indexing, "indexing"},
    {WorkspaceIndexingPhase::ready, "ready"},
    {WorkspaceIndexingPhase::degraded, "degraded"},
    {WorkspaceIndexingPhase::failed, "failed"},
};

} // namespace

QString rawValue(WorkspaceIndexingPhase phase)
{
    return json::encodeRawValue(phase, kPhaseNames);
}

std::optional<WorkspaceIndexingPhase> workspaceIndexingPhaseFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kPhaseNames);
}

JsonValue toJson(WorkspaceIndexingPhase phase)
{
    return rawValue(phase);
}

WorkspaceIndexingPhase workspaceIndexingPhaseFromJson(const QJsonValue& value)
{
    return json::decodeRawValue(value, kPhaseNames, u"WorkspaceIndexingPhase");
}

// Idle, ready, degraded and failed all count as not running. A newly added phase does too until it
// is listed here.
bool isInProgress(WorkspaceIndexingPhase phase)
{
    return phase == WorkspaceIndexingPhase::scanningFiles || phase == WorkspaceIndexingPhase::startingLanguageServices
        || phase == WorkspaceIndexingPhase::indexing;
}

// The two counts are not compared with each other, so 12 completed of 10 is kept. A pair of -3 and
// -1 becomes 0 of 0.
WorkspaceIndexingProgress::WorkspaceIndexingProgress(qint64 completedUnitCount, std::optional<qint64> totalUnitCount)
    : completedUnitCount(std::max<qint64>(0, completedUnitCount))
{
    if (totalUnitCount) {
        this->totalUnitCount = std::max<qint64>(0, *totalUnitCount);
    }
}

JsonValue WorkspaceIndexingProgress::toJson() const
{
    JsonObject object{{QStringLiteral("completedUnitCount"), completedUnitCount}};
    // The optional is passed on as it is, so an unknown total is not mistaken for a total of 0.
    object.insertIfPresent(QStringLiteral("totalUnitCount"), totalUnitCount);
    return object;
}

WorkspaceIndexingProgress WorkspaceIndexingProgress::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexingProgress");
    // Skips the constructor, so a negative count in the JSON stays negative.
    WorkspaceIndexingProgress progress;
    progress.completedUnitCount = json::requiredInt64(object, QStringLiteral("completedUnitCount"));
    progress.totalUnitCount = json::optionalInt64(object, QStringLiteral("totalUnitCount"));
    return progress;
}

WorkspaceIndexingState WorkspaceIndexingState::idle()
{
    // Uses the default constructor: phase idle, with progress, snapshot and message all empty.
    return {};
}

WorkspaceIndexingState WorkspaceIndexingState::scanningFiles(std::optional<WorkspaceIndexingProgress> progress)
{
    return {WorkspaceIndexingPhase::scanningFiles, std::move(progress), std::nullopt, std::nullopt};
}

WorkspaceIndexingState WorkspaceIndexingState::startingLanguageServices(WorkspaceIndexSnapshot snapshot)
{
    return {WorkspaceIndexingPhase::startingLanguageServices, std::nullopt, std::move(snapshot), std::nullopt};
}

WorkspaceIndexingState WorkspaceIndexingState::indexing(WorkspaceIndexSnapshot snapshot,
                                                        std::optional<WorkspaceIndexingProgress> progress)
{
    return {WorkspaceIndexingPhase::indexing, std::move(progress), std::move(snapshot), std::nullopt};
}

WorkspaceIndexingState WorkspaceIndexingState::ready(WorkspaceIndexSnapshot snapshot)
{
    return {WorkspaceIndexingPhase::ready, std::nullopt, std::move(snapshot), std::nullopt};
}

// The only factory with an optional snapshot: whatever was indexed can be kept next to the
// message, or nothing at all. An empty optional is not the same as a snapshot without files.
WorkspaceIndexingState WorkspaceIndexingState::degraded(std::optional<WorkspaceIndexSnapshot> snapshot, QString message)
{
    return {WorkspaceIndexingPhase::degraded, std::nullopt, std::move(snapshot), std::move(message)};
}

// Carries no snapshot, so a caller with results worth keeping needs degraded instead.
WorkspaceIndexingState WorkspaceIndexingState::failed(QString message)
{
    return {WorkspaceIndexingPhase::failed, std::nullopt, std::nullopt, std::move(message)};
}

JsonValue WorkspaceIndexingState::toJson() const
{
    // The namespace is spelled out because the member toJson, which takes no arguments, would
    // otherwise hide the free function.
    JsonObject object{{QStringLiteral("phase"), kestrova::toJson(phase)}};
    object.insertIfPresent(QStringLiteral("progress"), progress, [](const auto& p) { return p.toJson(); });
    object.insertIfPresent(QStringLiteral("snapshot"), snapshot, [](const auto& s) { return s.toJson(); });
    object.insertIfPresent(QStringLiteral("message"), message);
    return object;
}

// The parts are read independently of the phase, so "ready" without a snapshot decodes too.
// Readers must test the optionals rather than infer them from the phase.
WorkspaceIndexingState WorkspaceIndexingState::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"WorkspaceIndexingState");
    WorkspaceIndexingState state;
    state.phase = workspaceIndexingPhaseFromJson(json::required(object, QStringLiteral("phase")));
    if (const auto progress = json::optional(object, QStringLiteral("progress"))) {
        state.progress = WorkspaceIndexingProgress::fromJson(*progress);
    }
    if (const auto snapshot = json::optional(object, QStringLiteral("snapshot"))) {
        state.snapshot = WorkspaceIndexSnapshot::fromJson(*snapshot);
    }
    state.message = json::optionalString(object, QStringLiteral("message"));
    return state;
}

} // namespace kestrova
