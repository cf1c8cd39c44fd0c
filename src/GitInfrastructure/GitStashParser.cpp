/*
 * Turns a stash listing into entries, one line at a time: parse splits the text and keeps what
 * parseLine accepts, so a line without a name is dropped and the others still come through.
 */
#include "GitInfrastructure/GitStashParser.h"

#include "GitInfrastructure/GitOutputText.h"
#include "GitInfrastructure/GitTextTrimming.h"

namespace kestrova {

using namespace gitoutput;

QList<GitStashEntry> GitStashParser::parse(QStringView output)
{
    QList<GitStashEntry> entries;
    for (const QStringView line : splitLines(output)) {
        if (line.isEmpty()) {
            continue;
        }
        if (auto entry = parseLine(line)) {
            entries.append(std::move(*entry));
        }
    }
    return entries;
}

std::optional<GitStashEntry> GitStashParser::parseLine(QStringView line)
{
    const qsizetype separator = line.indexOf(QChar(0x1F));
    const QStringView name = separator < 0 ? line : line.first(separator);
    const QStringView subject = separator < 0 ? QStringView() : line.sliced(separator + 1);
    if (name.isEmpty()) {
        return std::nullopt;
    }
    GitStashEntry entry;
    entry.name = name.toString();
    constexpr QStringView wipPrefix = u"WIP on ";
    // Git allows no colon in a branch name, so the first one after the prefix ends it: "WIP on
    // main: 1a2b3c4 Fix" gives "main" and "1a2b3c4 Fix". Without the prefix or the colon, the
    // whole subject becomes the message.
    const qsizetype colon = subject.startsWith(wipPrefix) ? subject.indexOf(QLatin1Char(':'), wipPrefix.size()) : -1;
    if (colon >= 0) {
        entry.branch = subject.sliced(wipPrefix.size(), colon - wipPrefix.size()).toString();
        entry.message = trimSpacesAndTabs(subject.sliced(colon + 1)).toString();
    } else {
        entry.message = subject.toString();
    }
    return entry;
}

} // namespace kestrova
