#include "EditorDomain/EditorTransaction.h"

namespace kestrova {

const EditorTransaction& EditorTransaction::empty()
{
    // Built on first use, once per process (static initialisation is thread-safe), and never changed.
    static const EditorTransaction shared;
    return shared;
}

} // namespace kestrova
