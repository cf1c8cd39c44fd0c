#pragma once

#include "AppMessagingDomain/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

// Helpers for tests of serialised forms: a text round trip, and a small mutation fuzzer that checks
// that decoding malformed input only ever fails with JsonDecodingError (the sanitizers catch the rest).
// Header-only; a test executable that includes it links AppMessagingDomain already.

namespace kestrova::testing {

// Writes the value as text and parses it back (wrapped in an array, so bare strings work too).
inline QJsonValue reparse(const JsonValue& value)
{
    return json::parse("[" + value.toJsonText() + "]").toArray().at(0);
}

class JsonMutator {
public:
    // `vocabulary` holds key names and strings worth trying: the form's own keys, its case names,
    // its raw values and near misses of them.
    JsonMutator(std::uint32_t seed, QStringList vocabulary)
        : m_random(seed)
        , m_vocabulary(std::move(vocabulary))
    {
        m_vocabulary << QStringLiteral("") << QStringLiteral("_0") << QStringLiteral("junk");
    }

    // One to three structural changes somewhere in the tree.
    QJsonValue mutate(const QJsonValue& value)
    {
        QJsonValue result = value;
        const int changes = 1 + pick(3);
        for (int i = 0; i < changes; ++i) {
            result = mutateSomewhere(result, value);
        }
        return result;
    }

    // A few byte-level edits of the text; the result is often no longer JSON at all.
    QByteArray mutateText(QByteArray text)
    {
        static const char alphabet[] = "{}[]\",:-.0123456789eEtrufalsn \\u";
        const int edits = 1 + pick(4);
        for (int i = 0; i < edits && !text.isEmpty(); ++i) {
            const qsizetype at = pick(static_cast<int>(text.size()));
            switch (pick(4)) {
            case 0:
                text.remove(at, 1 + pick(4));
                break;
            case 1:
                text.insert(at, alphabet[pick(static_cast<int>(sizeof alphabet - 1))]);
                break;
            case 2:
                text[at] = alphabet[pick(static_cast<int>(sizeof alphabet - 1))];
                break;
            default:
                text.insert(at, text.mid(pick(static_cast<int>(text.size())), 1 + pick(12)));
                break;
            }
        }
        return text;
    }

    int pick(int bound) { return bound <= 1 ? 0 : std::uniform_int_distribution<int>(0, bound - 1)(m_random); }

private:
    QJsonValue randomScalar()
    {
        switch (pick(12)) {
        case 0:
            return QJsonValue(QJsonValue::Null);
        case 1:
            return pick(2) == 0;
        case 2:
            return 0;
        case 3:
            return -1;
        case 4:
            return 1.5;
        case 5:
            return 1e300;
        case 6:
            return std::numeric_limits<qint64>::max();
        case 7:
            return std::numeric_limits<qint64>::min();
        case 8:
            return QJsonObject();
        case 9:
            return QJsonArray();
        default:
            return word();
        }
    }

    QString word() { return m_vocabulary.at(pick(static_cast<int>(m_vocabulary.size()))); }

    // A random subtree of `source`, for grafting one part of a form into another place.
    QJsonValue randomSubtree(const QJsonValue& source)
    {
        QJsonValue node = source;
        while (pick(3) != 0) {
            if (node.isObject() && !node.toObject().isEmpty()) {
                const QJsonObject object = node.toObject();
                node = object.value(object.keys().at(pick(static_cast<int>(object.size()))));
            } else if (node.isArray() && !node.toArray().isEmpty()) {
                const QJsonArray array = node.toArray();
                node = array.at(pick(static_cast<int>(array.size())));
            } else {
                break;
            }
        }
        return node;
    }

    QJsonValue mutateHere(const QJsonValue& value, const QJsonValue& original)
    {
        if (value.isObject() && pick(3) != 0) {
            QJsonObject object = value.toObject();
            const QStringList keys = object.keys();
            switch (pick(4)) {
            case 0:
                if (!keys.isEmpty()) {
                    object.remove(keys.at(pick(static_cast<int>(keys.size()))));
                }
                break;
            case 1:
                object.insert(word(), pick(2) == 0 ? randomScalar() : randomSubtree(original));
                break;
            case 2:
                if (!keys.isEmpty()) {
                    const QString key = keys.at(pick(static_cast<int>(keys.size())));
                    const QJsonValue moved = object.take(key);
                    object.insert(word(), moved);
                }
                break;
            default:
                if (!keys.isEmpty()) {
                    object.insert(keys.at(pick(static_cast<int>(keys.size()))), randomScalar());
                }
                break;
            }
            return object;
        }
        if (value.isArray() && pick(3) != 0) {
            QJsonArray array = value.toArray();
            switch (pick(3)) {
            case 0:
                if (!array.isEmpty()) {
                    array.removeAt(pick(static_cast<int>(array.size())));
                }
                break;
            case 1:
                if (!array.isEmpty()) {
                    array.insert(pick(static_cast<int>(array.size())), array.at(pick(static_cast<int>(array.size()))));
                }
                break;
            default:
                array.append(pick(2) == 0 ? randomScalar() : randomSubtree(original));
                break;
            }
            return array;
        }
        return pick(4) == 0 ? randomSubtree(original) : randomScalar();
    }

    QJsonValue mutateSomewhere(const QJsonValue& value, const QJsonValue& original)
    {
        if (value.isObject() && !value.toObject().isEmpty() && pick(3) != 0) {
            QJsonObject object = value.toObject();
            const QString key = object.keys().at(pick(static_cast<int>(object.size())));
            object.insert(key, mutateSomewhere(object.value(key), original));
            return object;
        }
        if (value.isArray() && !value.toArray().isEmpty() && pick(3) != 0) {
            QJsonArray array = value.toArray();
            const int index = pick(static_cast<int>(array.size()));
            array.replace(index, mutateSomewhere(array.at(index), original));
            return array;
        }
        return mutateHere(value, original);
    }

    std::mt19937 m_random;
    QStringList m_vocabulary;
};

// Decodes `rounds` mutations of each valid form with `decode`, which may succeed or throw
// JsonDecodingError; any other exception fails the test. `decode` should also check what it can of a
// successful result (a round trip, say). Returns how many mutated inputs decoded, so the caller can
// check that the fuzzer reached past the first shape check.
template <typename Decode>
int fuzzDecoding(const std::vector<QJsonValue>& validForms, const QStringList& vocabulary, Decode decode,
                 std::uint32_t seed = 20261212, int rounds = 400)
{
    JsonMutator mutator(seed, vocabulary);
    int decoded = 0;
    const auto attempt = [&](const QJsonValue& input) {
        try {
            decode(input);
            ++decoded;
        } catch (const JsonDecodingError&) {
        }
    };
    for (const QJsonValue& form : validForms) {
        for (int round = 0; round < rounds; ++round) {
            attempt(mutator.mutate(form));
            QByteArray text = JsonValue::fromQJsonValue(form).toJsonText();
            text = mutator.mutateText("[" + text + "]");
            try {
                const QJsonValue parsed = json::parse(text);
                if (parsed.isArray() && !parsed.toArray().isEmpty()) {
                    attempt(parsed.toArray().at(0));
                }
            } catch (const JsonDecodingError&) {
            }
        }
    }
    return decoded;
}

} // namespace kestrova::testing
