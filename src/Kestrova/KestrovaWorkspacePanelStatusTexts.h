#pragma once

#include <QString>

// The source-control status line's own words, shared by the panel model's files.
namespace kestrova::workspacepanelstatus {

inline const QString kReady = QStringLiteral("Ready");
inline const QString kNoRepository = QStringLiteral("No repository");
inline const QString kGitUnavailable = QStringLiteral("Git unavailable");

} // namespace kestrova::workspacepanelstatus
