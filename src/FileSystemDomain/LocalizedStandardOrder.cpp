#include "FileSystemDomain/LocalizedStandardOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <array>
#include <vector>

namespace kestrova {

QCollator makeStandardOrderCollator()
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(false);
    return collator;
}

namespace {

constexpr char16_t kFirstPlain = 0x20;
constexpr char16_t kLastPlain = 0x7E;
constexpr qsizetype kLongestPlainNumber = 200;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The primary rank of each printable ASCII character under the collator: characters the collator
// cannot tell apart (a and A) share a rank. Digits share one rank, the place of numbers.
struct PlainRanks {
    std::array<int, 128> rank{};

    PlainRanks()
    {
        std::vector<char16_t> characters;
        for (char16_t c = kFirstPlain; c <= kLastPlain; ++c) {
            characters.push_back(c);
        }
        // The shared order breaks ties by code unit, so "a" and "A" differ there; the collator alone
        // is asked whether two characters share a rank.
        const QCollator collator = makeStandardOrderCollator();
        const auto text = [](char16_t c) { return QString(QChar(c)); };
        std::stable_sort(characters.begin(), characters.end(),
                         [&](char16_t a, char16_t b) { return localizedStandardCompare(text(a), text(b)) < 0; });
        int current = 0;
        for (size_t i = 0; i < characters.size(); ++i) {
            if (i == 0 || collator.compare(text(characters[i - 1]), text(characters[i])) != 0) {
                ++current;
            }
            rank[characters[i]] = current;
        }
        const int numberRank = rank[u'0'];
        for (char16_t c = u'0'; c <= u'9'; ++c) {
            rank[c] = numberRank;
        }
    }
};

const PlainRanks& plainRanks()
{
    static const PlainRanks ranks; // thread-safe initialisation
    return ranks;
}

} // namespace

int localizedStandardCompare(QStringView lhs, QStringView rhs)
{
    // QCollator is reentrant, not thread-safe: one per thread.
    thread_local const QCollator collator = makeStandardOrderCollator();
    const int order = collator.compare(lhs, rhs);
    if (order != 0) {
        return order < 0 ? -1 : 1;
    }
    const int tieBreak = lhs.compare(rhs, Qt::CaseSensitive);
    return tieBreak < 0 ? -1 : (tieBreak > 0 ? 1 : 0);
}

bool isPlainStandardOrderText(QStringView text)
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

int comparePlainStandardOrder(QStringView a, QStringView b)
{
    const std::array<int, 128>& rank = plainRanks().rank;
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    // Skip the identical beginning, backing up to the start of a number cut in two by it.
    qsizetype i = 0;
    while (i < na && i < nb && a.at(i) == b.at(i)) {
        ++i;
    }
    while (i > 0 && isDigit(a.at(i - 1).unicode())) {
        --i;
    }
    qsizetype j = i;
    while (i < na && j < nb) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(j).unicode();
        if (isDigit(ca) && isDigit(cb)) {
            // Numbers compare by value: leading zeros do not count, then more digits is larger,
            // then the digits in order.
            qsizetype endA = i;
            while (endA < na && isDigit(a.at(endA).unicode())) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < nb && isDigit(b.at(endB).unicode())) {
                ++endB;
            }
            qsizetype startA = i;
            while (startA < endA && a.at(startA) == QLatin1Char('0')) {
                ++startA;
            }
            qsizetype startB = j;
            while (startB < endB && b.at(startB) == QLatin1Char('0')) {
                ++startB;
            }
            if (endA - startA != endB - startB) {
                return endA - startA < endB - startB ? -1 : 1;
            }
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const char16_t da = a.at(startA + k).unicode();
                const char16_t db = b.at(startB + k).unicode();
                if (da != db) {
                    return da < db ? -1 : 1;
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

std::string plainStandardOrderKey(QStringView text)
{
    std::string key;
    appendPlainStandardOrderKey(text, key);
    return key;
}

bool appendPlainStandardOrderKey(QStringView text, std::string& keys)
{
    // A character is its rank; a number is the rank of numbers, then its count of digits without the
    // leading zeros (at most 200: one byte), then those digits, so that two numbers meet count to count
    // and digit to digit as comparePlainStandardOrder compares them. A key is at most two bytes longer
    // than its text per number, and a number is at least one character long.
    const std::array<int, 128>& rank = plainRanks().rank;
    const std::size_t start = keys.size();
    const qsizetype size = text.size();
    keys.resize(start + std::size_t(size) + 2 * std::size_t((size + 1) / 2));
    char* const first = keys.data() + start;
    char* out = first;
    const char16_t* const chars = text.utf16();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = chars[i];
        if (c < kFirstPlain || c > kLastPlain) {
            keys.resize(start);
            return false;
        }
        if (!isDigit(c)) {
            *out++ = char(rank[c]);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < size && isDigit(chars[end])) {
            ++end;
        }
        if (end - i > kLongestPlainNumber) {
            keys.resize(start);
            return false;
        }
        qsizetype significant = i;
        while (significant < end && chars[significant] == u'0') {
            ++significant;
        }
        *out++ = char(rank[u'0']);
        *out++ = char(end - significant);
        for (qsizetype k = significant; k < end; ++k) {
            *out++ = char(chars[k]);
        }
        i = end;
    }
    keys.resize(start + std::size_t(out - first));
    return true;
}

} // namespace kestrova
