/*
 * Derives the names of a diff document from its reference: a key, a tab title and a URL. The key
 * is the base of the URL, whose host repeats the scope, while the title uses only the path.
 * Hashing follows the same fields that equality compares.
 */
#include "GitDomain/GitDiffTabReference.h"

#include "AppMessagingDomain/Json.h"

#include <QStringList>

namespace kestrova {

namespace {
constexpr std::pair<GitDiffTabScope, const char*> kRaw[] = {
    {GitDiffTabScope::unstaged, "unstaged"},
    {GitDiffTabScope::staged, "staged"},
    {GitDiffTabScope::commit, "commit"},
};

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    // Stops at one character so that "/" and "//" both end as "/", while "a/b/" becomes "a/b".
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    const QStringView trimmed = QStringView(path).first(end);
    if (trimmed == u"/") {
        return QStringLiteral("/");
    }
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return trimmed.mid(slash + 1).toString();
}
} // namespace

QString rawValue(GitDiffTabScope scope)
{
    return json::encodeRawValue(scope, kRaw);
}

std::optional<GitDiffTabScope> gitDiffTabScopeFromRawValue(const QString& raw)
{
    return json::rawValueCase(raw, kRaw);
}

QString title(GitDiffTabScope scope)
{
    switch (scope) {
    case GitDiffTabScope::unstaged:
        return QStringLiteral("Working Tree");
    case GitDiffTabScope::staged:
        return QStringLiteral("Staged");
    case GitDiffTabScope::commit:
        return QStringLiteral("Commit");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString GitDiffTabReference::key() const
{
    QStringList parts{rawValue(scope)};
    if (parentCommit) {
        parts.append(*parentCommit);
    }
    if (commit) {
        parts.append(*commit);
    }
    parts.append(path);
    return parts.join(QLatin1Char(':'));
}

QString GitDiffTabReference::title() const
{
    return lastPathComponent(path) + QStringLiteral(" diff");
}

QUrl GitDiffTabReference::url() const
{
    const QString documentKey = key();
    // Characters allowed in a URL path stay as they are; everything else is percent-encoded once.
    const QByteArray encoded = QUrl::toPercentEncoding(documentKey, QByteArrayLiteral("!$&'()*+,-./:;=@_~"));
    QUrl url;
    url.setScheme(QStringLiteral("tavik-git-diff"));
    url.setHost(rawValue(scope));
    // An unstaged "a b.txt" has the key "unstaged:a b.txt" and so the path "/unstaged:a%20b.txt".
    url.setPath(QLatin1Char('/') + QString::fromLatin1(encoded), QUrl::TolerantMode);
    if (url.isValid()) {
        return url;
    }
    // The fallback takes the unencoded key, since fromLocalFile expects a plain file path.
    return QUrl::fromLocalFile(QStringLiteral("/tavik-git-diff/") + documentKey);
}

size_t qHash(const GitDiffTabReference& reference, size_t seed)
{
    // The has_value flags let an absent commit hash differently from an empty one, which equality
    // also tells apart.
    return qHashMulti(seed, reference.path, reference.scope, reference.parentCommit.value_or(QString()),
                      reference.parentCommit.has_value(), reference.commit.value_or(QString()),
                      reference.commit.has_value());
}

} // namespace kestrova
