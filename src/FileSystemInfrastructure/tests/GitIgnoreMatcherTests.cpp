#include "FileSystemInfrastructure/GitIgnoreMatcher.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;

namespace {

GitIgnoreMatcher matcherOf(const char* text, const char* basePath = "")
{
    return GitIgnoreMatcher::parse(QString::fromUtf8(text), QString::fromUtf8(basePath));
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Whether `work` ends within `limit` ms, run in a child process that is killed if it does not: a
// matcher that backtracks fails the test instead of hanging it.
bool endsWithin(const std::function<void()>& work, int limit)
{
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    const QDeadlineTimer deadline(limit);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        QThread::msleep(20);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(GitIgnoreRuleTest, ReadingLines)
{
    struct Case {
        const char* line;
        bool givesRule;
        const char* pattern;
        bool negated;
        bool directoryOnly;
    };
    const Case cases[] = {
        {"   \t ", false, "", false, false},
        {"  # comment", false, "", false, false},
        {"!", false, "", false, false},
        {"/", false, "", false, false},
        {"//", false, "", false, false},
        {"/build", true, "build", false, false},          // a leading "/" does not anchor
        {"build/  ", true, "build", false, true},         // trailing blanks always dropped
        {"!keep.log", true, "keep.log", true, false},
        {"!/out/", true, "out", true, true},
        {"docs//api/", true, "docs//api", false, true},
        {"\\#literal", true, "\\#literal", false, false}, // no escapes: the backslash stays
        {"a\xe2\x80\x83", true, "a", false, false},      // Unicode space separators are trimmed
    };
    for (const Case& c : cases) {
        const auto rule = GitIgnoreRule::fromLine(QString::fromUtf8(c.line), u"/sub/");
        ASSERT_EQ(rule.has_value(), c.givesRule) << c.line;
        if (rule) {
            EXPECT_EQ(rule->pattern, QString::fromUtf8(c.pattern)) << c.line;
            EXPECT_EQ(rule->isNegated, c.negated) << c.line;
            EXPECT_EQ(rule->directoryOnly, c.directoryOnly) << c.line;
            EXPECT_EQ(rule->basePath, QStringLiteral("sub"));
        }
    }
}

TEST(GitIgnoreMatcherTest, Verdicts)
{
    struct Case {
        const char* rules;
        const char* basePath;
        const char* path;
        bool isDirectory;
        bool ignored;
    };
    const Case cases[] = {
        // a name ignores that name at any depth, and everything inside it
        {"/build", "", "build", true, true},
        {"/build", "", "src/build", true, true},
        {"/build", "", "build/out/a.o", false, true},
        // a folder rule: folders of that name anywhere; a file of that name only below the top
        {"out/", "", "out", true, true},
        {"out/", "", "a/b/out", true, true},
        {"out/", "", "out", false, false},
        {"out/", "", "src/out", false, true},
        // a star and an extension: files anywhere, and whatever lies in a folder ending with it
        {"*.log", "", "x.log", false, true},
        {"*.log", "", "deep/er/x.log", false, true},
        {"*.log", "", "archive.log/readme.md", false, true},
        {"*.log", "", "x.logs", false, false},
        // the last matching rule wins
        {"secret\n!secret", "", "secret", false, false},
        {"!secret\nsecret", "", "secret", false, true},
        {"*.txt\n!keep.txt", "", "a/keep.txt", false, false},
        // with "/": the whole path, where the star crosses "/", or a prefix ending at "/"
        {"docs/*.md", "", "docs/a.md", false, true},
        {"docs/*.md", "", "docs/deep/a.md", false, true},
        {"docs/*.md", "", "other/docs/a.md", false, false},
        {"gen/out", "", "gen/out/x.c", false, true},
        {"gen/out", "", "gen/outer", false, false},
        // "?" is one character, "/" included; brackets are plain characters
        {"a?c", "", "abc", false, true},
        {"a?c", "", "a/c", false, false}, // pieces are matched one by one without "/"
        {"x/a?c", "", "x/a/c", false, true},
        {"f[1]", "", "f[1]", false, true},
        {"f[1]", "", "f1", false, false},
        {"f?", "", "f\xf0\x9f\x98\x80", false, true}, // one character, even outside the BMP
        // letter case counts
        {"readme.md", "", "README.md", false, false},
        // a nested file's rules stay inside its folder; the folder itself is not matched
        {"*.tmp", "pkg", "pkg/a.tmp", false, true},
        {"*.tmp", "pkg", "other/a.tmp", false, false},
        {"*.tmp", "pkg", "pkgx/a.tmp", false, false},
        {"pkg", "pkg", "pkg", true, false},
        // the workspace folder itself is never ignored
        {"*", "", "", true, false},
        {"*", "", "/", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matcherOf(c.rules, c.basePath).isIgnored(QString::fromUtf8(c.path), c.isDirectory), c.ignored)
            << "rules " << c.rules << " base " << c.basePath << " path " << c.path;
    }
}

TEST(GitIgnoreMatcherTest, CrlfFileKeepsEveryRule)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral(".gitignore")), "build/\r\n*.log\r\n\r\n# note\r\nsecret.txt\r\n");
    const GitIgnoreMatcher matcher = GitIgnoreMatcher::load(dir.filePath(QStringLiteral(".gitignore")), QString());
    ASSERT_EQ(matcher.rules().size(), 3);
    EXPECT_TRUE(matcher.isIgnored(u"build", true));
    EXPECT_TRUE(matcher.isIgnored(u"a.log", false));
    EXPECT_TRUE(matcher.isIgnored(u"secret.txt", false));
}

TEST(GitIgnoreMatcherTest, UnusableFilesGiveNoRules)
{
    QTemporaryDir dir;
    const QString invalid = dir.filePath(QStringLiteral("invalid"));
    writeFile(invalid, "build\n\xff\xfe\n");
    EXPECT_TRUE(GitIgnoreMatcher::load(invalid, QString()).isEmpty());
    EXPECT_TRUE(GitIgnoreMatcher::load(dir.filePath(QStringLiteral("missing")), QString()).isEmpty());
    EXPECT_TRUE(GitIgnoreMatcher::load(dir.path(), QString()).isEmpty()); // a folder
    // A byte-order mark does not spoil the first rule.
    const QString marked = dir.filePath(QStringLiteral("marked"));
    writeFile(marked, "\xef\xbb\xbf" "build\n");
    EXPECT_TRUE(GitIgnoreMatcher::load(marked, QString()).isIgnored(u"build", true));
}

TEST(GitIgnoreMatcherTest, HostilePatternFinishesFast)
{
    // Dozens of stars against a long path that almost matches: a backtracking matcher takes
    // exponential time here and never gets to the end of the test.
    QString pattern;
    for (int i = 0; i < 40; ++i) {
        pattern += QStringLiteral("*a");
    }
    pattern += QStringLiteral("*b/c");
    const QString path = QString(4000, u'a') + QStringLiteral("/c");
    const GitIgnoreMatcher matcher({*GitIgnoreRule::fromLine(pattern, u"")});
    EXPECT_FALSE(matcher.isIgnored(path, false));
    EXPECT_TRUE(GitIgnoreRule::globMatches(pattern, QString(4000, u'a') + QStringLiteral("b/c")));
}

// The matcher against the rule it keeps, as a regular expression ("*" any run, "?" one character,
// everything else itself), over every short pattern and text of a few characters, a character
// outside the basic plane among them.
TEST(GitIgnoreMatcherTest, GlobMatchesAsTheRegularExpressionOfItsPattern)
{
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QStringList patternAtoms{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("?"), QStringLiteral("*"),
                                   QStringLiteral("/"), pair};
    const QStringList textAtoms{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("/"), pair};
    std::mt19937 random(84);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        QString pattern;
        for (int n = int(random() % 8); n > 0; --n) {
            pattern += patternAtoms[int(random() % patternAtoms.size())];
        }
        QString text;
        for (int n = int(random() % 12); n > 0; --n) {
            text += textAtoms[int(random() % textAtoms.size())];
        }
        QString expression = QRegularExpression::escape(pattern);
        expression.replace(QStringLiteral("\\*"), QStringLiteral(".*")).replace(QStringLiteral("\\?"), QStringLiteral("."));
        const QRegularExpression rule(QStringLiteral("^") + expression + QStringLiteral("$"));
        ASSERT_TRUE(rule.isValid()) << expression.toStdString();
        const bool expected = rule.match(text).hasMatch();
        ASSERT_EQ(GitIgnoreRule::globMatches(pattern, text), expected)
            << "pattern " << pattern.toStdString() << " text " << text.toStdString();
        compared += expected ? 1 : 0;
    }
    EXPECT_GT(compared, 1000) << "too few matches to compare";
}

// A folder listed under an ignore file of thousands of rules each a star and a long run, against
// long names the run almost matches: matching that starts the run again at each place takes minutes
// here; the listing ends in a moment.
TEST(GitIgnoreMatcherTest, AnIgnoreFileOfLongRunsAfterAStarListsAFolderOfLongNamesAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray rules;
    const QByteArray rule = "*" + QByteArray(250, 'a') + "b\n";
    while (rules.size() + rule.size() < GitIgnoreMatcher::kMaxFileBytes) {
        rules += rule;
    }
    writeFile(dir.filePath(QStringLiteral(".gitignore")), rules);
    const QString folder = dir.filePath(QStringLiteral("names"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 1000; ++i) {
        writeFile(folder + QLatin1Char('/') + QString(248, u'a') + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), "");
    }
    const LocalFileSystemService service(QUrl::fromLocalFile(dir.path()), std::nullopt, {}, 2000, 100);
    EXPECT_TRUE(endsWithin(
        [&] {
            const FileSystemChildListing listed = service.loadChildListing(
                FileSystemNodeID{service.loadRoot().first().id.rawValue + QStringLiteral("/names")});
            ::_exit(listed.heldCount == 1000 ? 0 : 1);
        },
        120000))
        << "the listing did not end";
}

// On the interface's thread a folder whose matching may take long (its names long, the rules long
// and many) is listed at once and matched on the pool, and the caller told to list again once the
// verdicts are in; a small folder under the same rules is matched at once.
TEST(GitIgnoreMatcherTest, AFolderCostlyToMatchOnTheInterfaceThreadIsMatchedOnThePoolAndListedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray rules;
    const QByteArray rule = "*" + QByteArray(250, 'a') + "b\n";
    while (rules.size() + rule.size() < GitIgnoreMatcher::kMaxFileBytes - 100) {
        rules += rule;
    }
    rules += "ignored-*\n";
    writeFile(dir.filePath(QStringLiteral(".gitignore")), rules);
    for (const char* folder : {"names", "few"}) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QLatin1String(folder))));
    }
    for (int i = 0; i < 1000; ++i) {
        writeFile(dir.filePath(QStringLiteral("names/") + QString(248, u'a') + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))), "");
    }
    writeFile(dir.filePath(QStringLiteral("names/ignored-1")), "");
    writeFile(dir.filePath(QStringLiteral("few/ignored-2")), "");
    writeFile(dir.filePath(QStringLiteral("few/kept")), "");

    const LocalFileSystemService service(QUrl::fromLocalFile(dir.path()), std::nullopt, {}, 2000, 100);
    std::atomic<int> told{0};
    service.readIgnoreFileOffThisThread([&told] { ++told; });
    const auto waitForChange = [&](quint64 from) {
        const QDeadlineTimer deadline(120000);
        while (service.ignoreRulesGeneration() == from && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        return service.ignoreRulesGeneration() != from;
    };
    ASSERT_TRUE(waitForChange(service.ignoreRulesGeneration())) << "the ignore file was not read";

    const QString root = service.loadRoot().first().id.rawValue;
    const FileSystemNodeID names{root + QStringLiteral("/names")};
    const auto holds = [](const FileSystemChildListing& listing, const QString& name) {
        return std::any_of(listing.nodes.begin(), listing.nodes.end(),
                           [&](const FileSystemNode& node) { return node.name == name; });
    };
    const FileSystemChildListing first = service.loadChildListing(names);
    EXPECT_EQ(first.heldCount, 1001) << "matched before the listing was answered";
    const int toldBefore = told.load();
    ASSERT_TRUE(waitForChange(service.ignoreRulesGeneration())) << "no verdicts came";
    EXPECT_GT(told.load(), toldBefore);
    const FileSystemChildListing second = service.loadChildListing(names);
    EXPECT_EQ(second.heldCount, 1000);
    EXPECT_FALSE(holds(second, QStringLiteral("ignored-1")));

    const FileSystemChildListing few = service.loadChildListing(FileSystemNodeID{root + QStringLiteral("/few")});
    EXPECT_EQ(few.heldCount, 1);
    EXPECT_TRUE(holds(few, QStringLiteral("kept")));
}

TEST(GitIgnoreMatcherTest, LoadTreeReadsNestedFilesInOrder)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("b/inner")) && root.mkpath(QStringLiteral("a")) &&
                root.mkpath(QStringLiteral("node_modules")) && root.mkpath(QStringLiteral(".hidden")));
    writeFile(root.filePath(QStringLiteral(".gitignore")), "*.log\n");
    writeFile(root.filePath(QStringLiteral("a/.gitignore")), "!keep.log\n");
    writeFile(root.filePath(QStringLiteral("b/inner/.gitignore")), "gen\n");
    writeFile(root.filePath(QStringLiteral("node_modules/.gitignore")), "x\n");
    writeFile(root.filePath(QStringLiteral(".hidden/.gitignore")), "y\n");

    EXPECT_EQ(GitIgnoreMatcher::loadTree(dir.path(), {}, false).rules().size(), 1);
    const GitIgnoreMatcher tree =
        GitIgnoreMatcher::loadTree(dir.path(), {QStringLiteral("node_modules")}, true);
    ASSERT_EQ(tree.rules().size(), 3);
    EXPECT_EQ(tree.rules()[1].basePath, QStringLiteral("a"));
    EXPECT_EQ(tree.rules()[2].basePath, QStringLiteral("b/inner"));
    EXPECT_FALSE(tree.isIgnored(u"a/keep.log", false));
    EXPECT_TRUE(tree.isIgnored(u"b/keep.log", false));
    EXPECT_TRUE(tree.isIgnored(u"b/inner/gen", true));
    EXPECT_FALSE(tree.isIgnored(u"gen", true));
}
