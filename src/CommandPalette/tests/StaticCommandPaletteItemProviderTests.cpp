/*
 * Checks that a static item provider answers with its own list whatever the query holds. One test
 * builds three providers in turn, from a fixed list, a counting function and a default-constructed
 * function, and runs each items() result through runTask before comparing.
 */
#include "CommandPalette/CommandPaletteItemProvider.h"
#include "CommandPaletteDomain/tests/CommandPalettePrinters.h"

#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::testing::runTask;

namespace {

// Both ids derive from the title, so equal titles give equal items: "Go Back" yields "command:Go
// Back" and "app.Go Back".
CommandPaletteItem command(const char* title)
{
    const QString text = QString::fromUtf8(title);
    return CommandPaletteItem(CommandPaletteItemID(QStringLiteral("command:") + text), text, std::nullopt, std::nullopt,
                              QStringLiteral("gearshape"), CommandPaletteItemKind::command,
                              CommandPaletteAction::runCommand({CommandPaletteCommandID(QStringLiteral("app.") + text), text}));
}

TEST(StaticCommandPaletteItemProvider, answersItsListWhateverTheQueryAndReadsTheFunctionEachTime)
{
    const QList<CommandPaletteItem> commands{command("Split Editor"), command("Go Back")};
    StaticCommandPaletteItemProvider fixedList(commands);
    // No title contains "zzz", yet both commands must come back in their original order.
    for (const CommandPaletteQuery& query :
         {CommandPaletteQuery(), CommandPaletteQuery(QStringLiteral("zzz"), CommandPaletteMode::files),
          CommandPaletteQuery(QStringLiteral("  "), CommandPaletteMode::symbols),
          CommandPaletteQuery(QStringLiteral("split"), CommandPaletteMode::commands)}) {
        EXPECT_EQ(runTask(fixedList.items(query)), commands) << query.toJson().toJsonText().toStdString();
    }

    int calls = 0;
    StaticCommandPaletteItemProvider computed([&calls] {
        ++calls;
        // Only the first call yields an entry, so a provider that cached its first answer would
        // fail the second check.
        return calls == 1 ? QList<CommandPaletteItem>{command("Dark Theme")} : QList<CommandPaletteItem>{};
    });
    EXPECT_EQ(runTask(computed.items({})), QList<CommandPaletteItem>{command("Dark Theme")});
    EXPECT_TRUE(runTask(computed.items({})).isEmpty());
    EXPECT_EQ(calls, 2);

    StaticCommandPaletteItemProvider empty(StaticCommandPaletteItemProvider::ItemsFunction{});
    EXPECT_TRUE(runTask(empty.items({})).isEmpty());
}

} // namespace
