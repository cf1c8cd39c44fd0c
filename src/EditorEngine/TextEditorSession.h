#pragma once

#include "EditorEngine/EditorContributor.h"

#include "EditorDomain/EditorKeyEvent.h"
#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorTransaction.h"

#include <QList>
#include <QString>

#include <memory>

namespace kestrova {

// The engine's key handling over a chain of contributors: a key goes to each contributor in turn,
// highest priority first (equal priorities in the order given or registered), until one answers with
// commands or swallows the key. The session keeps the modal editing mode, which changes only through
// the `setMode` commands of the transactions it hands out (or is given in `apply`).
//
// Contributors are shared: a contributor that keeps state (the vim keys) keeps it across sessions
// holding it. Used from one thread at a time.
class TextEditorSession {
public:
    TextEditorSession(EditorMode mode, QList<std::shared_ptr<EditorContributor>> contributors);

    EditorMode mode() const { return m_mode; }
    const QList<std::shared_ptr<EditorContributor>>& contributors() const { return m_contributors; }

    // Adds a contributor after those of the same or higher priority.
    void registerContributor(std::shared_ptr<EditorContributor> contributor);

    // The commands for a key pressed over this text and selection in the session's mode; the shared
    // empty transaction when a contributor swallows the key or none takes it.
    EditorTransaction handle(const EditorKeyEvent& key, const QString& text, EditorSelection selection);

    // Takes the mode the transaction sets: that of its last `setMode` command, if any.
    void apply(const EditorTransaction& transaction);

private:
    void sortContributors();

    EditorMode m_mode;
    QList<std::shared_ptr<EditorContributor>> m_contributors;
};

} // namespace kestrova
