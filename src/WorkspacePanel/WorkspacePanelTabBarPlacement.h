#pragma once

namespace kestrova {

// Which side of the panel a tab bar stands on: before it (`leading`) or after it (`trailing`).
enum class WorkspacePanelTabBarPlacement { leading, trailing };

} // namespace kestrova
