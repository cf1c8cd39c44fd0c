#pragma once

#include "AppMessagingDomain/Json.h"
#include "EditorDomain/EditorText.h"

#include <QString>

#include <utility>

namespace kestrova {

// The light form of a comparison inside a host command: which comparison to open and its titles.
// Serialised as {"id", "title", "leftTitle", "rightTitle"}, strings, all required.
struct EditorComparisonRequest {
    QString id;
    QString title;
    QString leftTitle;
    QString rightTitle;

    EditorComparisonRequest() = default;
    EditorComparisonRequest(QString id, QString title, QString leftTitle, QString rightTitle)
        : id(std::move(id))
        , title(std::move(title))
        , leftTitle(std::move(leftTitle))
        , rightTitle(std::move(rightTitle))
    {
    }

    JsonValue toJson() const;
    static EditorComparisonRequest fromJson(const QJsonValue& value);

    bool operator==(const EditorComparisonRequest& other) const
    {
        return editor::textEqual(id, other.id) && editor::textEqual(title, other.title)
            && editor::textEqual(leftTitle, other.leftTitle) && editor::textEqual(rightTitle, other.rightTitle);
    }
};

// Feeds the four strings in declared order.
inline size_t qHash(const EditorComparisonRequest& request, size_t seed = 0)
{
    seed = editor::hashCombine(seed, editor::textHash(request.id));
    seed = editor::hashCombine(seed, editor::textHash(request.title));
    seed = editor::hashCombine(seed, editor::textHash(request.leftTitle));
    return editor::hashCombine(seed, editor::textHash(request.rightTitle));
}

} // namespace kestrova
