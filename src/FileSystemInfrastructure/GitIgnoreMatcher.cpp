#include "FileSystemInfrastructure/GitIgnoreMatcher.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemInfrastructure/LocalPathAccess.h"
#include "FileSystemInfrastructure/TextTrimming.h"

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

QStringView stripSlashes(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u'/') {
        ++begin;
    }
    while (end > begin && text[end - 1] == u'/') {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// Number of code units of the character at `index`: a surrogate pair counts as one character.
qsizetype characterLength(QStringView text, qsizetype index)
{
    if (index + 1 < text.size() && text[index].isHighSurrogate() && text[index + 1].isLowSurrogate()) {
        return 2;
    }
    return 1;
}

} // namespace

std::optional<GitIgnoreRule> GitIgnoreRule::fromLine(QStringView line, QStringView basePath)
{
    QStringView text = textTrimming::trimWhitespace(line);
    if (text.isEmpty() || text.startsWith(u'#')) {
        return std::nullopt;
    }
    GitIgnoreRule rule;
    if (text.startsWith(u'!')) {
        rule.isNegated = true;
        text = text.sliced(1);
    }
    if (text.endsWith(u'/')) {
        rule.directoryOnly = true;
        text.chop(1);
    }
    text = stripSlashes(text);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    rule.pattern = text.toString();
    rule.basePath = stripSlashes(basePath).toString();
    return rule;
}

namespace {

// Where `piece` (literal characters and "?", no "*") ends when matched in `text` from `at`, or -1.
qsizetype pieceEndFrom(QStringView piece, QStringView text, qsizetype at)
{
    qsizetype t = at;
    for (const QChar c : piece) {
        if (t >= text.size()) {
            return -1;
        }
        if (c == u'?') {
            t += characterLength(text, t);
        } else if (c == text[t]) {
            ++t;
        } else {
            return -1;
        }
    }
    return t;
}

// Where `piece` starts when matched in `text` so as to end exactly at its end, or -1.
qsizetype pieceStartBefore(QStringView piece, QStringView text)
{
    qsizetype t = text.size();
    for (qsizetype p = piece.size() - 1; p >= 0; --p) {
        if (t <= 0) {
            return -1;
        }
        if (piece[p] == u'?') {
            t -= t >= 2 && text[t - 1].isLowSurrogate() && text[t - 2].isHighSurrogate() ? 2 : 1;
        } else if (piece[p] == text[t - 1]) {
            --t;
        } else {
            return -1;
        }
    }
    return t;
}

} // namespace

bool GitIgnoreRule::globMatches(QStringView pattern, QStringView text)
{
    // The pattern is cut at its stars into pieces of literal characters and "?". The first piece must
    // match at the start of the text and the last one at its end; each piece between is taken at the
    // first place after the one before it that it matches: an earlier place never leaves less room
    // for the pieces after it, so no place is tried twice for one piece and nothing is tried again
    // later. A piece that cannot fit in what is left ends the search at once.
    const qsizetype firstStar = pattern.indexOf(u'*');
    if (firstStar < 0) {
        return pieceEndFrom(pattern, text, 0) == text.size();
    }
    const qsizetype lastStar = pattern.lastIndexOf(u'*');
    qsizetype from = pieceEndFrom(pattern.first(firstStar), text, 0);
    if (from < 0) {
        return false;
    }
    const qsizetype tailStart = pieceStartBefore(pattern.sliced(lastStar + 1), text);
    if (tailStart < from) {
        return false;
    }
    const QStringView room = text.first(tailStart);
    const QStringView middle = pattern.sliced(firstStar, lastStar - firstStar);
    qsizetype p = 0;
    while (p < middle.size()) {
        if (middle[p] == u'*') {
            ++p;
            continue;
        }
        qsizetype end = middle.indexOf(u'*', p);
        if (end < 0) {
            end = middle.size();
        }
        const QStringView piece = middle.sliced(p, end - p);
        qsizetype found = -1;
        for (qsizetype at = from; room.size() - at >= piece.size(); at += characterLength(room, at)) {
            found = pieceEndFrom(piece, room, at);
            if (found >= 0) {
                break;
            }
        }
        if (found < 0) {
            return false;
        }
        from = found;
        p = end;
    }
    return true;
}

bool GitIgnoreRule::matches(QStringView path, bool isDirectory) const
{
    if (directoryOnly && !isDirectory) {
        // A folder rule still applies to a file whose path ends in "/" and the pattern.
        const qsizetype tail = pattern.size() + 1;
        if (path.size() < tail || !path.endsWith(pattern) || path[path.size() - tail] != u'/') {
            return false;
        }
    }
    QStringView rulePath = stripSlashes(path);
    if (!basePath.isEmpty()) {
        if (rulePath == basePath) {
            rulePath = QStringView();
        } else if (rulePath.size() > basePath.size() && rulePath.startsWith(basePath)
                   && rulePath[basePath.size()] == u'/') {
            rulePath = stripSlashes(rulePath.sliced(basePath.size() + 1));
        } else {
            return false;
        }
    }
    if (pattern.contains(u'/')) {
        if (globMatches(pattern, rulePath)) {
            return true;
        }
        return rulePath.size() > pattern.size() && rulePath.startsWith(pattern) && rulePath[pattern.size()] == u'/';
    }
    qsizetype start = 0;
    while (start <= rulePath.size()) {
        qsizetype end = rulePath.indexOf(u'/', start);
        if (end < 0) {
            end = rulePath.size();
        }
        if (end > start && globMatches(pattern, rulePath.sliced(start, end - start))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

GitIgnoreMatcher GitIgnoreMatcher::parse(QStringView text, const QString& basePath)
{
    if (text.startsWith(QChar(0xFEFF))) {
        text = text.sliced(1);
    }
    QList<GitIgnoreRule> rules;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        QStringView line = text.sliced(start, end - start);
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (std::optional<GitIgnoreRule> rule = GitIgnoreRule::fromLine(line, basePath)) {
            rules.append(std::move(*rule));
        }
        start = end + 1;
    }
    return GitIgnoreMatcher(std::move(rules));
}

GitIgnoreMatcher GitIgnoreMatcher::load(const QString& filePath, const QString& basePath, qint64* largeSize)
{
    // A FIFO or a device named ".gitignore" must not stall the caller: read through the gate.
    const localpathaccess::WholeFile read =
        localpathaccess::readRegularFile(fileNameEncoding::encode(filePath), kMaxFileBytes);
    if (largeSize) {
        *largeSize = read.overLimit ? std::max<qint64>(read.status.st_size, kMaxFileBytes + 1) : -1;
    }
    if (!read.ok() || !fileNameEncoding::isValidUtf8(read.bytes.constData(), std::size_t(read.bytes.size()))) {
        return {};
    }
    return parse(QString::fromUtf8(read.bytes), basePath);
}

namespace {

void appendNestedRules(GitIgnoreMatcher& matcher, const QByteArray& folder, const QString& relativePath,
                       const QSet<QString>& skippedFolderNames)
{
    DIR* directory = ::opendir(folder.constData());
    if (!directory) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isDirectory = ::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(status.st_mode);
        }
        if (isDirectory) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const QString decodedName = fileNameEncoding::decode(QByteArrayView(name.data(), qsizetype(name.size())));
        if (skippedFolderNames.contains(decodedName)) {
            continue;
        }
        const QByteArray childFolder = folder + '/' + QByteArray(name.data(), qsizetype(name.size()));
        const QString childPath = relativePath.isEmpty() ? decodedName : relativePath + u'/' + decodedName;
        matcher.append(GitIgnoreMatcher::load(fileNameEncoding::decode(childFolder + "/.gitignore"), childPath));
        appendNestedRules(matcher, childFolder, childPath, skippedFolderNames);
    }
}

} // namespace

GitIgnoreMatcher GitIgnoreMatcher::loadTree(const QString& workspacePath, const QSet<QString>& skippedFolderNames,
                                            bool recursive)
{
    GitIgnoreMatcher matcher = load(workspacePath + QStringLiteral("/.gitignore"), QString());
    if (recursive) {
        appendNestedRules(matcher, fileNameEncoding::encode(workspacePath), QString(), skippedFolderNames);
    }
    return matcher;
}

bool GitIgnoreMatcher::isIgnored(QStringView path, bool isDirectory) const
{
    const QStringView trimmed = stripSlashes(path);
    if (trimmed.isEmpty()) {
        return false;
    }
    // The last rule that matches decides, so look from the end.
    for (auto rule = m_rules.crbegin(); rule != m_rules.crend(); ++rule) {
        if (rule->matches(trimmed, isDirectory)) {
            return !rule->isNegated;
        }
    }
    return false;
}

} // namespace kestrova
