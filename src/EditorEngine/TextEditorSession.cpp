/*
 * Passes a key down a list of contributors sorted by falling priority and hands back the first
 * transaction, after taking over any mode it sets. Registering sorts the list again, while handle
 * walks a copy, so a contributor registered during a key is first asked on the next call.
 */
#include "EditorEngine/TextEditorSession.h"

#include <algorithm>
#include <utility>

namespace kestrova {

TextEditorSession::TextEditorSession(EditorMode mode, QList<std::shared_ptr<EditorContributor>> contributors)
    : m_mode(mode)
    , m_contributors(std::move(contributors))
{
    // A contributor that is not there has nothing to say.
    m_contributors.removeAll(nullptr);
    sortContributors();
}

void TextEditorSession::registerContributor(std::shared_ptr<EditorContributor> contributor)
{
    if (!contributor) {
        return;
    }
    m_contributors.append(std::move(contributor));
    sortContributors();
}

void TextEditorSession::sortContributors()
{
    // The sort must be stable: a contributor appended with priority 5 then stays behind those
    // already at 5.
    std::stable_sort(m_contributors.begin(), m_contributors.end(),
                     [](const std::shared_ptr<EditorContributor>& left, const std::shared_ptr<EditorContributor>& right) {
                         return left->priority() > right->priority();
                     });
}

EditorTransaction TextEditorSession::handle(const EditorKeyEvent& key, const QString& text, EditorSelection selection)
{
    const EditorContext context(text, selection, m_mode);
    // A contributor might register another while it runs; walk the list as it stood.
    const QList<std::shared_ptr<EditorContributor>> contributors = m_contributors;
    for (const std::shared_ptr<EditorContributor>& contributor : contributors) {
        EditorContributorResult result = contributor->handle(key, context);
        if (result.is<EditorContributorResult::Ignored>()) {
            continue;
        }
        if (auto* transaction = std::get_if<EditorContributorResult::Transaction>(&result.value)) {
            // Applied before the transaction is moved out, so the next key meets the new mode.
            apply(transaction->transaction);
            return std::move(transaction->transaction);
        }
        // Neither ignored nor a transaction: the key ends here, unseen by later contributors.
        return EditorTransaction::empty();
    }
    return EditorTransaction::empty();
}

void TextEditorSession::apply(const EditorTransaction& transaction)
{
    // Each `setMode` overwrites the one before; other commands have no effect here.
    for (const EditorCommand& command : transaction.commands) {
        if (const auto* setMode = std::get_if<EditorCommand::SetMode>(&command.value)) {
            m_mode = setMode->mode;
        }
    }
}

} // namespace kestrova
