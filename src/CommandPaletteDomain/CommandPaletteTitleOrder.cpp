#include "CommandPaletteDomain/CommandPaletteTitleOrder.h"

#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QString>

#include <algorithm>
#include <array>
#include <vector>

namespace kestrova {

namespace {

constexpr char16_t kFirstPlain = 0x20;
constexpr char16_t kLastPlain = 0x7E;
// The collator cuts very long digit runs into several numbers; titles holding one take its path.
constexpr qsizetype kLongestPlainNumber = 200;

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The rank of each printable ASCII character in the shared order, characters it holds equal (a and A)
// sharing a rank, all digits sharing the place of numbers. Taken from the order itself: two
// single-character texts equal but for their code unit come out adjacent, and share a rank exactly
// when each is before the other only by the code-unit tie-break.
struct PlainRanks {
    std::array<int, 128> rank{};

    PlainRanks()
    {
        std::vector<char16_t> characters;
        for (char16_t c = kFirstPlain; c <= kLastPlain; ++c) {
            characters.push_back(c);
        }
        const auto text = [](char16_t c) { return QString(QChar(c)); };
        std::stable_sort(characters.begin(), characters.end(),
                         [&](char16_t a, char16_t b) { return localizedStandardCompare(text(a), text(b)) < 0; });
        int current = 0;
        for (size_t i = 0; i < characters.size(); ++i) {
            if (i == 0 || !sameWeight(characters[i - 1], characters[i])) {
                ++current;
            }
            rank[characters[i]] = current;
        }
        for (char16_t c = u'0'; c <= u'9'; ++c) {
            rank[c] = rank[u'0'];
        }
    }

    // Whether the order tells a and b (a before b) apart only by code unit: then "a" followed by
    // anything sorts with "b" followed by the same.
    static bool sameWeight(char16_t a, char16_t b)
    {
        const QString left = QString(QChar(a)) + u'x';
        const QString right = QString(QChar(b)) + u'w';
        // Equal weights leave the second character to decide, which puts w first.
        return localizedStandardCompare(right, left) < 0;
    }
};

const PlainRanks& plainRanks()
{
    static const PlainRanks ranks;
    return ranks;
}

bool isPlainTitle(QStringView text)
{
    qsizetype digitRun = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < kFirstPlain || c > kLastPlain) {
            return false;
        }
        digitRun = isDigit(c) ? digitRun + 1 : 0;
        if (digitRun > kLongestPlainNumber) {
            return false;
        }
    }
    return true;
}

} // namespace

int comparePlainTitles(QStringView a, QStringView b)
{
    const std::array<int, 128>& rank = plainRanks().rank;
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    // Skip the common beginning, backing up to the start of a number it cuts in two.
    qsizetype i = 0;
    while (i < na && i < nb && a[i] == b[i]) {
        ++i;
    }
    while (i > 0 && isDigit(a[i - 1].unicode())) {
        --i;
    }
    qsizetype j = i;
    while (i < na && j < nb) {
        const char16_t ca = a[i].unicode();
        const char16_t cb = b[j].unicode();
        if (isDigit(ca) && isDigit(cb)) {
            // By value: leading zeros do not count, then more digits is larger, then digit by digit.
            qsizetype endA = i;
            while (endA < na && isDigit(a[endA].unicode())) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < nb && isDigit(b[endB].unicode())) {
                ++endB;
            }
            while (i < endA && a[i] == u'0') {
                ++i;
            }
            while (j < endB && b[j] == u'0') {
                ++j;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) {
                    return a[i].unicode() < b[j].unicode() ? -1 : 1;
                }
            }
            i = endA;
            j = endB;
            continue;
        }
        if (rank[ca] != rank[cb]) {
            return rank[ca] < rank[cb] ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < na || j < nb) {
        return i < na ? 1 : -1;
    }
    const int tieBreak = a.compare(b, Qt::CaseSensitive);
    return tieBreak < 0 ? -1 : (tieBreak > 0 ? 1 : 0);
}

bool takesPlainTitleOrder(QStringView title)
{
    return isPlainTitle(title);
}

int compareCommandPaletteTitles(QStringView lhs, QStringView rhs)
{
    if (isPlainTitle(lhs) && isPlainTitle(rhs)) {
        return comparePlainTitles(lhs, rhs);
    }
    return localizedStandardCompare(lhs, rhs);
}

} // namespace kestrova
