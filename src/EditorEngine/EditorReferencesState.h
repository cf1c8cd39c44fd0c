#pragma once

#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorReferenceLocation.h"
#include "EditorDomain/EditorText.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace kestrova {

// One line of a reference's preview: its 1-based number in the file, its text, and whether it holds
// the reference. Identified in lists by its line number.
struct EditorReferencePreviewLine {
    qint64 lineNumber = 1;
    QString text;
    bool isReferenceLine = false;

    EditorReferencePreviewLine() = default;
    EditorReferencePreviewLine(qint64 lineNumber, QString text, bool isReferenceLine)
        : lineNumber(lineNumber)
        , text(std::move(text))
        , isReferenceLine(isReferenceLine)
    {
    }

    qint64 id() const { return lineNumber; }

    bool operator==(const EditorReferencePreviewLine& other) const
    {
        return lineNumber == other.lineNumber && isReferenceLine == other.isReferenceLine
            && editor::textEqual(text, other.text);
    }
};

// The lines shown around one found reference, in file order, keyed by the location's id.
struct EditorReferencePreview {
    QString locationID;
    EditorDocumentDescriptor document;
    QList<EditorReferencePreviewLine> lines;

    EditorReferencePreview() = default;
    EditorReferencePreview(QString locationID, EditorDocumentDescriptor document, QList<EditorReferencePreviewLine> lines)
        : locationID(std::move(locationID))
        , document(std::move(document))
        , lines(std::move(lines))
    {
    }

    // The reference line's text (else the first line's; empty without lines), without white space and
    // line breaks at either end.
    QString summaryText() const;

    bool operator==(const EditorReferencePreview& other) const
    {
        return editor::textEqual(locationID, other.locationID) && document == other.document && lines == other.lines;
    }
};

// What the references panel shows: whether it is open, whether a search runs, its title, the found
// locations in result order and a preview per location id. Preview keys compare as Unicode text.
struct EditorReferencesState {
    bool isOpen = false;
    bool isLoading = false;
    QString title = QStringLiteral("References");
    QList<EditorReferenceLocation> locations;
    QHash<QString, EditorReferencePreview> previews;
    // Why the search gave no answer (its source did not answer); shown in place of "No references found".
    QString failureMessage;

    EditorReferencesState() = default;
    EditorReferencesState(bool isOpen, bool isLoading, QString title, QList<EditorReferenceLocation> locations,
                          QHash<QString, EditorReferencePreview> previews)
        : isOpen(isOpen)
        , isLoading(isLoading)
        , title(std::move(title))
        , locations(std::move(locations))
        , previews(std::move(previews))
    {
    }

    // Closed, not loading, titled "References", empty. Built once per process.
    static const EditorReferencesState& initial();

    // Open and loading under `title`, with the previous results dropped.
    void beginLoading(const QString& title);
    // Open, done, showing these results.
    void finishLoading(const QString& title, QList<EditorReferenceLocation> locations,
                       QHash<QString, EditorReferencePreview> previews);
    // Open, done, with no results because the search failed, saying why.
    void failLoading(const QString& title, QString message);
    // Back to initial().
    void reset() { *this = initial(); }

    bool operator==(const EditorReferencesState& other) const;
};

} // namespace kestrova
