#pragma once

#include "AppMessagingDomain/Json.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace kestrova {

// One tab of the bottom terminal panel. Serialised as {"id", "title", "cwdURL"}, all required.
struct TerminalTab {
    QString id;
    QString title;
    QUrl cwdURL;

    TerminalTab() = default;
    // Stores the directory standardised, like a pane.
    TerminalTab(QString id, QString title, const QUrl& cwdURL);

    JsonValue toJson() const;
    static TerminalTab fromJson(const QJsonValue& value);

    bool operator==(const TerminalTab&) const = default;
};

} // namespace kestrova
