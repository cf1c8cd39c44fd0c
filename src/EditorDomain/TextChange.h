#pragma once

#include "EditorDomain/EditorRange.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// What an applied edit did: the range it replaced, the text that stood there, the text put in its
// place, and the UTF-16 length of the whole text before and after. Stored as given; not serialised.
struct TextChange {
    EditorRange range;
    QString replacedText;
    QString insertedText;
    qint64 beforeTextLength = 0;
    qint64 afterTextLength = 0;

    TextChange() = default;
    TextChange(EditorRange range, QString replacedText, QString insertedText, qint64 beforeTextLength,
               qint64 afterTextLength)
        : range(range)
        , replacedText(std::move(replacedText))
        , insertedText(std::move(insertedText))
        , beforeTextLength(beforeTextLength)
        , afterTextLength(afterTextLength)
    {
    }

    bool operator==(const TextChange& other) const
    {
        return range == other.range && editor::textEqual(replacedText, other.replacedText)
            && editor::textEqual(insertedText, other.insertedText) && beforeTextLength == other.beforeTextLength
            && afterTextLength == other.afterTextLength;
    }
};

} // namespace kestrova
