/*
 * Builds a terminal pane with a cleaned-up working directory and converts panes to and from JSON.
 */
#include "TerminalDomain/TerminalPane.h"

#include "TerminalDomain/FileURL.h"

namespace kestrova {

TerminalPane::TerminalPane(TerminalPaneID id, QString title, const QUrl& cwdURL)
    : id(std::move(id))
    , title(std::move(title))
    , cwdURL(fileurl::standardized(cwdURL))
{
}

JsonValue TerminalPane::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("title"), title},
        {QStringLiteral("cwdURL"), fileurl::toJson(cwdURL)},
    };
}

TerminalPane TerminalPane::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"TerminalPane");
    // Fields are assigned one by one because the three-argument constructor would standardise the
    // directory and change the decoded URL. A missing member throws before any pane is returned.
    TerminalPane pane;
    pane.id = TerminalPaneID::fromJson(json::required(object, QStringLiteral("id")));
    pane.title = json::requiredString(object, QStringLiteral("title"));
    pane.cwdURL = fileurl::fromJson(json::required(object, QStringLiteral("cwdURL")), u"cwdURL");
    return pane;
}

} // namespace kestrova
