#pragma once

namespace kestrova {

// The user-info keys of a status notification. "state" is always present; the others only when
// they have a value.
namespace DirectUpdateNotificationKey {
inline constexpr const char* state = "state";       // a DirectUpdateState raw value (string)
inline constexpr const char* version = "version";   // display version of the update (string)
inline constexpr const char* progress = "progress"; // download progress, 0 ... 1 (double)
inline constexpr const char* message = "message";   // failure text for the user (string)
} // namespace DirectUpdateNotificationKey

// The names of the two notifications between the update manager and the toolbar button.
namespace DirectUpdateNotificationName {
inline constexpr const char* statusDidChange = "DirectUpdateStatusDidChange";
inline constexpr const char* installRequested = "DirectUpdateInstallRequested";
} // namespace DirectUpdateNotificationName

} // namespace kestrova
