#pragma once

#include "OrvaneDirectUpdateUI/DirectUpdateState.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace kestrova {

// The last status the toolbar button received, read leniently from a notification's user info.
struct DirectUpdateStatus {
    // How the button draws a status.
    enum class Label { nothing, spinner, availableSymbol, percentage, failedSymbol };

    DirectUpdateState state = DirectUpdateState::idle;
    std::optional<QString> version;
    std::optional<double> progress; // finite when present
    std::optional<QString> message;

    // Every field is replaced, never merged. A missing, mistyped or unknown "state" is idle; a
    // "version" or "message" that is not a string, and a "progress" that is not a finite double,
    // are absent.
    static DirectUpdateStatus fromUserInfo(const QVariantMap& userInfo);

    Label label() const;
    QString helpText() const;
    // Clickable in available and failed only.
    bool isEnabled() const;
    // The download percentage, progress clamped to 0 ... 1 and truncated toward zero, followed by
    // a percent sign ("99%" for 0.999); none without progress.
    std::optional<QString> percentageText() const;

    bool operator==(const DirectUpdateStatus&) const = default;
};

} // namespace kestrova
