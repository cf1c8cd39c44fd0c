#include "Kestrova/KestrovaAppFonts.h"

#include <fontconfig/fontconfig.h>

namespace kestrova {

KestrovaAppFonts::KestrovaAppFonts()
    // FcInit reads the configuration into the process-wide current one that every later lookup
    // (Qt's font database among them) uses; it does nothing when one is already there.
    : m_reader([] { (void)FcInit(); })
{
}

KestrovaAppFonts::~KestrovaAppFonts()
{
    wait();
}

void KestrovaAppFonts::wait()
{
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

} // namespace kestrova
