#pragma once

#include "CommandPaletteDomain/CommandPaletteAction.h"
#include "CommandPaletteDomain/CommandPaletteIdentifiers.h"
#include "CommandPaletteDomain/CommandPaletteMode.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// One palette entry. Its identity in lists and selection is `id`, which need not be unique.
// Serialised as {"id", "title", "subtitle", "detail", "systemImage", "kind", "action", "keywords"};
// subtitle and detail are left out when absent.
struct CommandPaletteItem {
    CommandPaletteItemID id;
    QString title;                   // the row's main text, and the ranking's tie-break
    std::optional<QString> subtitle; // e.g. a relative path
    std::optional<QString> detail;   // e.g. a language or a symbol kind
    QString systemImage;             // icon name
    CommandPaletteItemKind kind = CommandPaletteItemKind::file;
    CommandPaletteAction action;
    QList<QString> keywords; // further texts the query is matched against

    CommandPaletteItem() = default;
    CommandPaletteItem(CommandPaletteItemID id, QString title, std::optional<QString> subtitle,
                       std::optional<QString> detail, QString systemImage, CommandPaletteItemKind kind,
                       CommandPaletteAction action, QList<QString> keywords = {})
        : id(std::move(id))
        , title(std::move(title))
        , subtitle(std::move(subtitle))
        , detail(std::move(detail))
        , systemImage(std::move(systemImage))
        , kind(kind)
        , action(std::move(action))
        , keywords(std::move(keywords))
    {
    }

    JsonValue toJson() const;
    static CommandPaletteItem fromJson(const QJsonValue& value);

    bool operator==(const CommandPaletteItem&) const = default;
};

} // namespace kestrova
