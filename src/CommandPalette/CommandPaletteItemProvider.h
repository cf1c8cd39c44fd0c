#pragma once

#include "CommandPaletteDomain/CommandPaletteItem.h"
#include "CommandPaletteDomain/CommandPaletteQuery.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestrova {

// A source of palette entries. Called on the main thread; never fails. Providers do not filter or
// rank by the query: they answer every entry they have (for the query's mode, or simply all), and
// the order of the answer decides ranking ties and the order shown for an empty query.
// Held through shared pointers; the caller keeps the provider alive until its answer arrives.
class CommandPaletteItemProvider {
public:
    virtual ~CommandPaletteItemProvider() = default;

    virtual QCoro::Task<QList<CommandPaletteItem>> items(CommandPaletteQuery query) = 0;

    // A short remark on the answer `items` gives for `query` right now (that it is incomplete, say),
    // read just before it; none by default.
    virtual std::optional<QString> notice(const CommandPaletteQuery& query) const
    {
        Q_UNUSED(query);
        return std::nullopt;
    }
};

// Hands out a list its owner computes (the application's commands, say), reading the function anew on
// every request and ignoring the query entirely.
class StaticCommandPaletteItemProvider : public CommandPaletteItemProvider {
public:
    using ItemsFunction = std::function<QList<CommandPaletteItem>()>;

    // An empty function answers an empty list.
    explicit StaticCommandPaletteItemProvider(ItemsFunction staticItems);
    // Always answers this list.
    explicit StaticCommandPaletteItemProvider(QList<CommandPaletteItem> items);

    QCoro::Task<QList<CommandPaletteItem>> items(CommandPaletteQuery query) override;

    const ItemsFunction& staticItems() const { return m_staticItems; }

private:
    ItemsFunction m_staticItems;
};

} // namespace kestrova
