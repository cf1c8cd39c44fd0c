#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kestrova;

namespace {

QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end(), LocalizedStandardOrder());
    return names;
}

class DefaultLocaleGuard {
public:
    explicit DefaultLocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved = QLocale();
};

} // namespace

TEST(LocalizedStandardOrderTest, FileBrowserOrder)
{
    struct Case {
        QStringList input;
        QStringList expected;
    };
    const Case cases[] = {
        {{"b", "a10", "a2", "z"}, {"a2", "a10", "b", "z"}},
        {{"Zeta", "alpha", "Beta"}, {"alpha", "Beta", "Zeta"}},             // case ignored
        {{"file100", "file20", "File3"}, {"File3", "file20", "file100"}},   // digit runs by value
        {{"zebra", "\u00e4pple", "apple", "\u00e9t\u00e9", "ete"}, {"apple", "\u00e4pple", "ete", "\u00e9t\u00e9", "zebra"}},
        // names the collation holds equal are ordered by code units, whatever order they came in
        {{"a", "A"}, {"A", "a"}},
        {{"A", "a"}, {"A", "a"}},
        {{"a2", "a02"}, {"a02", "a2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sorted(c.input), c.expected) << c.input.join(QLatin1Char(',')).toStdString();
    }
    EXPECT_EQ(localizedStandardCompare(u"same", u"same"), 0);
}

TEST(LocalizedStandardOrderTest, IgnoresTheProcessLocale)
{
    // Swedish sorts "ä" after "z"; the order must not follow the process's locale.
    const QStringList names{"zebra", "\u00e4pple", "apple"};
    const QStringList expected{"apple", "\u00e4pple", "zebra"};
    DefaultLocaleGuard guard(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_EQ(sorted(names), expected);

    // Another thread builds its own collator and agrees.
    QStringList fromThread;
    std::thread([&] { fromThread = sorted(names); }).join();
    EXPECT_EQ(fromThread, expected);
}
