/*
 * Builds a terminal tab from its parts and converts it to and from JSON. Only the constructor
 * standardises the directory; decoding fills a default-constructed tab, so it keeps the URL as
 * fileurl::fromJson returned it.
 */
#include "TerminalDomain/TerminalTab.h"

#include "TerminalDomain/FileURL.h"

namespace kestrova {

TerminalTab::TerminalTab(QString id, QString title, const QUrl& cwdURL)
    : id(std::move(id))
    , title(std::move(title))
    , cwdURL(fileurl::standardized(cwdURL))
{
}

JsonValue TerminalTab::toJson() const
{
    return JsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("cwdURL"), fileurl::toJson(cwdURL)},
    };
}

TerminalTab TerminalTab::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value, u"TerminalTab");
    TerminalTab tab;
    tab.id = json::requiredString(object, QStringLiteral("id"));
    tab.title = json::requiredString(object, QStringLiteral("title"));
    // Passing this through the constructor would standardise it.
    tab.cwdURL = fileurl::fromJson(json::required(object, QStringLiteral("cwdURL")), u"cwdURL");
    return tab;
}

} // namespace kestrova
