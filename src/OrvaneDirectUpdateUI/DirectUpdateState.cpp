/*
 * Translates update states to the lowercase strings that travel in notifications and back, with
 * both directions searching one table so that they cannot drift apart.
 */
#include "OrvaneDirectUpdateUI/DirectUpdateState.h"

#include <array>
#include <utility>

namespace kestrova {

namespace {

constexpr std::array<std::pair<DirectUpdateState, const char*>, 6> kRawValues{{
    {DirectUpdateState::idle, "idle"},
    {DirectUpdateState::checking, "checking"},
    {DirectUpdateState::available, "available"},
    {DirectUpdateState::downloading, "downloading"},
    {DirectUpdateState::installing, "installing"},
    {DirectUpdateState::failed, "failed"},
}};

} // namespace

QString rawValue(DirectUpdateState state)
{
    for (const auto& [value, raw] : kRawValues) {
        if (value == state) {
            return QString::fromLatin1(raw);
        }
    }
    // Reached only by a value the table lacks, such as one made by a cast, which then reads as
    // idle.
    return QStringLiteral("idle");
}

std::optional<DirectUpdateState> directUpdateStateFromRawValue(QStringView raw)
{
    for (const auto& [value, text] : kRawValues) {
        if (raw == QLatin1StringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace kestrova
