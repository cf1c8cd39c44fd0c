/*
 * Completes at once with an empty list, reading neither request nor buffer.
 */
#include "EditorEngine/CompletionProvider.h"

namespace kestrova {

QCoro::Task<QList<CompletionItem>> LSPCompletionProvider::completions(CompletionRequest, TextBuffer)
{
    co_return QList<CompletionItem>();
}

} // namespace kestrova
