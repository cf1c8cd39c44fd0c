// Feeds arbitrary bytes to every reader of git output. The readers must never crash, overflow or
// loop; the sanitizers catch those, and the checks below catch broken invariants.

#include "FileSystemDomain/FileNameEncoding.h"
#include "GitInfrastructure/GitBranchTreeBuilder.h"
#include "GitInfrastructure/GitConflictMarkerParser.h"
#include "GitInfrastructure/GitDiffParser.h"
#include "GitInfrastructure/GitLogParser.h"
#include "GitInfrastructure/GitOutputText.h"
#include "GitInfrastructure/GitPorcelainV2Parser.h"
#include "GitInfrastructure/GitStashParser.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace kestrova;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    const GitStatusSnapshot status = GitPorcelainV2Parser::parse(text, QUrl(), std::nullopt);
    for (qsizetype i = 1; i < status.resources.size(); ++i) {
        check(!GitPorcelainV2Parser::precedes(status.resources[i], status.resources[i - 1]));
    }

    // The diff reader takes three outputs: cut the input at its first two NUL bytes.
    const QList<QByteArray> parts = bytes.split('\0');
    const QString nameStatus = QString::fromUtf8(parts.value(0));
    const QString numstat = QString::fromUtf8(parts.value(1));
    const QString patch = parts.size() > 2 ? QString::fromUtf8(bytes.mid(parts[0].size() + parts[1].size() + 2)) : text;
    for (const GitDiffFile& file : GitDiffParser::parse(nameStatus.isEmpty() ? text : nameStatus, numstat, patch)) {
        for (const GitDiffHunk& hunk : file.hunks) {
            check(hunk.lines().size() == hunk.parsedLines.size());
        }
    }
    // Git's bytes read directly give what decoding them first gives.
    check(GitDiffParser::parsePatchUtf8(bytes) == GitDiffParser::parsePatch(text));

    for (const GitCommit& commit : GitLogParser::parse(text)) {
        check(!commit.hash.isEmpty() && commit.date && commit.date->isValid());
    }
    for (const GitStashEntry& entry : GitStashParser::parse(text)) {
        check(!entry.name.isEmpty());
    }
    const QStringList refs = text.split(QLatin1Char('\n'));
    check(GitBranchTreeBuilder::build(refs, refs.value(0)).size() == 4);
    check(GitBranchTreeBuilder::buildFromFullRefNames(refs, std::nullopt).size() == 4);
    for (const GitConflictMarkerBlock& block : GitConflictMarkerParser::parse(text)) {
        check(block.startLine < block.endLine);
    }

    // Quoting round-trips for every text that UTF-8 can carry.
    if (QString::fromUtf8(text.toUtf8()) == text) {
        check(gitoutput::unquotePath(gitoutput::quotePath(text)) == text);
    }
    // Any name's bytes survive quoting and unquoting exactly, valid UTF-8 or not.
    const QString name = fileNameEncoding::decode(bytes);
    check(fileNameEncoding::encode(gitoutput::unquotePath(gitoutput::quotePath(name))) == bytes);
    check(fileNameEncoding::encode(gitoutput::unquotePath(gitoutput::quotePath(name, false))) == bytes);
    gitoutput::parseDecimal(text);
    return 0;
}
