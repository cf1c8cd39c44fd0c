#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace kestrova {

// Names a focus target.
struct FocusTargetID {
    QString rawValue;

    FocusTargetID() = default;
    FocusTargetID(QString value) : rawValue(std::move(value)) { }
    FocusTargetID(const char* value) : rawValue(QString::fromUtf8(value)) { }
    bool operator==(const FocusTargetID&) const = default;
};

inline size_t qHash(const FocusTargetID& id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

// Why focus is requested. Any string is a valid reason; six are shared.
struct FocusReason {
    QString rawValue;

    FocusReason() = default;
    FocusReason(QString value) : rawValue(std::move(value)) { }
    FocusReason(const char* value) : rawValue(QString::fromUtf8(value)) { }
    bool operator==(const FocusReason&) const = default;

    static FocusReason openDocument() { return FocusReason("openDocument"); }
    static FocusReason openLocation() { return FocusReason("openLocation"); }
    static FocusReason openReference() { return FocusReason("openReference"); }
    static FocusReason selectTab() { return FocusReason("selectTab"); }
    static FocusReason navigation() { return FocusReason("navigation"); }
    static FocusReason userInteraction() { return FocusReason("userInteraction"); }
};

inline size_t qHash(const FocusReason& reason, size_t seed = 0)
{
    return qHash(reason.rawValue, seed);
}

struct FocusRequest {
    QUuid id;
    FocusTargetID targetID;
    FocusReason reason;

    bool operator==(const FocusRequest&) const = default;
};

// Anything that can take focus. The registry holds targets weakly: destroying a target is enough
// to make the registry forget it at the next request.
class FocusableTarget {
public:
    FocusableTarget() : m_liveness(std::make_shared<FocusableTarget*>(this)) { }
    FocusableTarget(const FocusableTarget&) = delete;
    FocusableTarget& operator=(const FocusableTarget&) = delete;
    virtual ~FocusableTarget() = default;

    virtual void receiveFocus(const FocusRequest& request) = 0;

    // A weak reference that reads as empty once this target is destroyed.
    std::weak_ptr<FocusableTarget*> weakReference() const { return m_liveness; }

private:
    std::shared_ptr<FocusableTarget*> m_liveness;
};

// Hands focus requests to registered targets by identifier. Used from one thread (the main one).
// No access to the target map is held while a target handles a request, so a target may register,
// unregister or request focus again from inside receiveFocus.
class FocusRegistry {
public:
    FocusRegistry() : m_liveness(std::make_shared<FocusRegistry*>(this)) { }
    FocusRegistry(const FocusRegistry&) = delete;
    FocusRegistry& operator=(const FocusRegistry&) = delete;

    // Stores the target under the identifier, replacing whatever was there; the earlier target is not told.
    void registerTarget(FocusableTarget& target, const FocusTargetID& id);
    void unregisterTarget(const FocusTargetID& id);

    // Whether a live target received the request. The request becomes lastRequest in every case;
    // an entry whose target is gone is removed.
    bool requestFocus(const FocusTargetID& id, const FocusReason& reason);

    const std::optional<FocusRequest>& lastRequest() const { return m_lastRequest; }
    bool isRegistered(const FocusTargetID& id) const { return m_targets.contains(id); }
    qsizetype targetCount() const { return m_targets.size(); }

    // A weak reference that reads as empty once this registry is destroyed, for holders that may
    // outlive it (a view destroyed after its window's registry).
    std::weak_ptr<FocusRegistry*> weakReference() const { return m_liveness; }

private:
    std::shared_ptr<FocusRegistry*> m_liveness;
    std::optional<FocusRequest> m_lastRequest;
    QHash<FocusTargetID, std::weak_ptr<FocusableTarget*>> m_targets;
};

} // namespace kestrova
