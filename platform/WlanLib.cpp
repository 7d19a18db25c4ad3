/*
 * Loads wlanapi and fills the entry pointers that the WLAN code calls through. init() returns
 * false in two cases: the library does not load and every pointer stays null, or some names are
 * missing and just those pointers are null.
 */
#include "platform/WlanLib.h"

WlanLib::WlanLib() : m_library(QStringLiteral("wlanapi")) {}

WlanLib::~WlanLib()
{
    if (m_library.isLoaded())
        m_library.unload();
}

template <typename T>
static bool bind(QLibrary &library, const char *name, T &entry)
{
    // T is deduced from the member passed in, so the cast gives the address the signature declared
    // for that function in wlanapi.h.
    entry = reinterpret_cast<T>(library.resolve(name));
    return entry != nullptr;
}

bool WlanLib::init()
{
    if (!m_library.load())
        return false;
    bool ok = true;
    // Every name is resolved, also after an earlier one failed.
    ok = bind(m_library, "WlanOpenHandle", WlanOpenHandle) && ok;
    ok = bind(m_library, "WlanCloseHandle", WlanCloseHandle) && ok;
    ok = bind(m_library, "WlanEnumInterfaces", WlanEnumInterfaces) && ok;
    ok = bind(m_library, "WlanRegisterNotification", WlanRegisterNotification) && ok;
    ok = bind(m_library, "WlanFreeMemory", WlanFreeMemory) && ok;
    ok = bind(m_library, "WlanQueryInterface", WlanQueryInterface) && ok;
    ok = bind(m_library, "WlanGetAvailableNetworkList", WlanGetAvailableNetworkList) && ok;
    ok = bind(m_library, "WlanGetNetworkBssList", WlanGetNetworkBssList) && ok;
    ok = bind(m_library, "WlanGetProfile", WlanGetProfile) && ok;
    ok = bind(m_library, "WlanConnect", WlanConnect) && ok;
    ok = bind(m_library, "WlanSetProfile", WlanSetProfile) && ok;
    ok = bind(m_library, "WlanReasonCodeToString", WlanReasonCodeToString) && ok;
    return ok;
}
