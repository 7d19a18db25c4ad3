#include "PageShared.h"

QString g_routerMac;
bool g_routerViaLan = false;

const LogTag &pagesLog()
{
    static const LogTag tag("Pages");
    return tag;
}
