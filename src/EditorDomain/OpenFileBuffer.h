#pragma once

#include "EditorDomain/EditorLanguageIdentifier.h"
#include "EditorDomain/EditorSelection.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrova {

// One open file as the rest of the system sees it: where it lives, its language, its current and
// last saved text, a version that grows by 1 with every change of the text, and the selection.
// Identified by the file URL it was made with. Not hashable, not serialised.
class OpenFileBuffer {
public:
    OpenFileBuffer(const QUrl& url, EditorLanguageIdentifier language, const QString& text, qint64 version,
                   EditorSelection selection);

    const QUrl& id() const { return m_id; }
    const QUrl& url() const { return m_url; }
    EditorLanguageIdentifier language() const { return m_language; }
    const QString& text() const { return m_text; }
    const QString& savedText() const { return m_savedText; }
    qint64 version() const { return m_version; }
    EditorSelection selection() const { return m_selection; }

    // Direct assignments; none of them changes the version.
    void setText(const QString& text) { m_text = text; }
    void setSavedText(const QString& savedText) { m_savedText = savedText; }
    void setVersion(qint64 version) { m_version = version; }
    void setSelection(EditorSelection selection) { m_selection = selection; }

    // The text differs from the saved text as Unicode text (canonically equivalent texts are equal).
    bool isDirty() const;

    // A text equivalent to the current one changes nothing, selection and version included.
    // Otherwise the text (and the selection, when given) is replaced and the version grows by 1.
    // The saved text is left alone.
    void updateText(const QString& text, std::optional<EditorSelection> selection = std::nullopt);

    // The current text becomes the saved text; the version stays.
    void markSaved() { m_savedText = m_text; }

    bool operator==(const OpenFileBuffer& other) const;

private:
    QUrl m_id;
    QUrl m_url;
    EditorLanguageIdentifier m_language;
    QString m_text;
    QString m_savedText;
    qint64 m_version;
    EditorSelection m_selection;
};

} // namespace kestrova
