/*
 * Answers from one process-wide slot while it holds a scheme, otherwise from the Shell's monitor.
 */
#include "EditorUI/EditorSystemColorScheme.h"

#include "Shell/ShellColorScheme.h"

namespace kestrova::EditorSystemColorScheme {

namespace {

std::optional<ShellColorScheme>& overrideSlot()
{
    static std::optional<ShellColorScheme> slot;
    return slot;
}

} // namespace

ShellColorScheme current()
{
    if (const auto& fixed = overrideSlot()) {
        return *fixed;
    }
    return ShellColorSchemeMonitor::instance().scheme();
}

// The old slot value is saved before the body overwrites it, so overrides must end in reverse
// order.
Override::Override(ShellColorScheme scheme) : m_previous(overrideSlot())
{
    overrideSlot() = scheme;
}

Override::~Override()
{
    overrideSlot() = m_previous;
}

} // namespace kestrova::EditorSystemColorScheme
