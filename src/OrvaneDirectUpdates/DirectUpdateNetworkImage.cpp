// The network module's file, carried inside the program's own read-only data. Its pages are only
// read when the module is first loaded; a self-update that replaces the program replaces it too.

#include <QByteArrayView>

extern "C" const char kestrovaNetworkModuleBegin[];
extern "C" const char kestrovaNetworkModuleEnd[];

__asm__(".section .rodata.kestrova_network_module,\"a\"\n"
        ".balign 4096\n"
        ".globl kestrovaNetworkModuleBegin\n"
        ".hidden kestrovaNetworkModuleBegin\n"
        "kestrovaNetworkModuleBegin:\n"
        ".incbin \"" KESTROVA_NETWORK_MODULE_FILE "\"\n"
        ".globl kestrovaNetworkModuleEnd\n"
        ".hidden kestrovaNetworkModuleEnd\n"
        "kestrovaNetworkModuleEnd:\n"
        ".previous\n");

namespace kestrova {

QByteArrayView directUpdateNetworkModuleImage()
{
    return QByteArrayView(kestrovaNetworkModuleBegin, kestrovaNetworkModuleEnd - kestrovaNetworkModuleBegin);
}

} // namespace kestrova
