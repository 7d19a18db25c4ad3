#pragma once

#include <Logger.h>

#include <QString>

// The pages' shared record of the router being set up or checked.
extern QString g_routerMac;   // its WLAN MAC
extern bool g_routerViaLan;   // it was found over the cable

// The one log tag of the pages.
const LogTag &pagesLog();
