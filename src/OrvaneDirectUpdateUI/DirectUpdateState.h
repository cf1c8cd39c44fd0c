#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kestrova {

// What the self-update machinery is doing, as the toolbar button shows it.
enum class DirectUpdateState { idle, checking, available, downloading, installing, failed };

// "idle", "checking", "available", "downloading", "installing", "failed".
QString rawValue(DirectUpdateState state);
// Exact match against the six raw values; anything else (other letter case included) gives none.
std::optional<DirectUpdateState> directUpdateStateFromRawValue(QStringView rawValue);

} // namespace kestrova
