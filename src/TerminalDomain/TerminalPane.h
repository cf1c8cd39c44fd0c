#pragma once

#include "AppMessagingDomain/Json.h"
#include "TerminalDomain/TerminalPaneID.h"

#include <QString>
#include <QUrl>

namespace kestrova {

// One terminal pane: its identity, title and working directory.
// Serialised as {"id", "title", "cwdURL"}, all required.
struct TerminalPane {
    TerminalPaneID id;
    QString title;
    QUrl cwdURL;

    TerminalPane() = default;
    // Stores the directory standardised ("." and ".." resolved). Assigning `cwdURL` later stores it as given.
    TerminalPane(TerminalPaneID id, QString title, const QUrl& cwdURL);

    JsonValue toJson() const;
    // Keeps the decoded directory exactly as written.
    static TerminalPane fromJson(const QJsonValue& value);

    // URLs compare exactly: a trailing "/" makes a different directory URL.
    bool operator==(const TerminalPane&) const = default;
};

} // namespace kestrova
