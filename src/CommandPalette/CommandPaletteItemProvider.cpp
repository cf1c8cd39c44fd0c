#include "CommandPalette/CommandPaletteItemProvider.h"

#include <utility>

namespace kestrova {

StaticCommandPaletteItemProvider::StaticCommandPaletteItemProvider(ItemsFunction staticItems)
    : m_staticItems(std::move(staticItems))
{
}

StaticCommandPaletteItemProvider::StaticCommandPaletteItemProvider(QList<CommandPaletteItem> items)
    : m_staticItems([items = std::move(items)] { return items; })
{
}

QCoro::Task<QList<CommandPaletteItem>> StaticCommandPaletteItemProvider::items(CommandPaletteQuery query)
{
    Q_UNUSED(query);
    // Read before the first suspension (there is none), so the list is the one of this request.
    co_return m_staticItems ? m_staticItems() : QList<CommandPaletteItem>{};
}

} // namespace kestrova
