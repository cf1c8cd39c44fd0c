#include "TestSupport/QtPrinters.h"

#include "GitInfrastructure/LocalizedPathOrder.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrova;

TEST(LocalizedPathOrderTest, FileBrowserOrder)
{
    QStringList names{"file10", "b.txt", "file2", "B.txt", "\u00e9t\u00e9", "ete", "a.txt", "z", "_x", "File1", "f\u00fcr"};
    LocalizedPathOrder().stableSort(names, [](const QString&) { return 0; }, [](const QString& s) -> const QString& { return s; });
    // Case is ignored (ties go to code-unit order), accents sort beside their letters, numbers by value.
    EXPECT_EQ(names, (QStringList{"_x", "a.txt", "B.txt", "b.txt", "ete", "\u00e9t\u00e9", "File1", "file2", "file10",
                                  "f\u00fcr", "z"}));
}

// The ASCII table must give exactly the collator's answer, or the order of a list would depend on
// whether one of its names has a non-ASCII letter.
TEST(LocalizedPathOrderTest, AsciiTableAgreesWithTheCollator)
{
    const QString alphabet = QStringLiteral("aAbBzZ0123456789000 -_.,;:!?'\"()[]{}@*/\\&#%`^+<=>|~$");
    std::mt19937 random(4242);
    const LocalizedPathOrder order;
    const auto randomName = [&] {
        QString name;
        const int length = int(random() % 9);
        for (int i = 0; i < length; ++i) {
            // Digits and letters often, so numbers and shared prefixes are common.
            const int pick = int(random() % 3) == 0 ? int(random() % 10) : int(random() % alphabet.size());
            name += alphabet.at(pick);
        }
        return name;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString a = randomName();
        QString b = random() % 4 == 0 ? a : randomName();
        if (random() % 3 == 0 && !b.isEmpty()) {
            b[qsizetype(random() % b.size())] = alphabet.at(qsizetype(random() % alphabet.size()));
        }
        const std::optional<int> fast = LocalizedPathOrder::asciiCompare(a, b);
        ASSERT_TRUE(fast);
        ASSERT_EQ(*fast, order.collatorCompare(a, b)) << a.toStdString() << " vs " << b.toStdString();
    }
    EXPECT_FALSE(LocalizedPathOrder::asciiCompare(u"caf\u00e9", u"cafe"));
    EXPECT_FALSE(LocalizedPathOrder::asciiCompare(u"tab\there", u"x"));
}
