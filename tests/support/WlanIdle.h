#pragma once

#include <standin/wlan_world.h>

#include <QTest>

#include <dlfcn.h>

// Waits until the simulated WLAN service of this process has no connect
// attempt or notification pending, so that what one case started cannot
// reach the next one. True when idle (also when the API is not loaded).
inline bool waitWlanIdle(int ms = 20000)
{
    void *api = dlopen("libwlanapi.so", RTLD_NOW | RTLD_NOLOAD);
    if (!api)
        return true;
    auto pending = reinterpret_cast<int (*)()>(dlsym(api, STANDIN_WLAN_PENDING_JOBS));
    const bool idle = !pending || QTest::qWaitFor([&] { return pending() == 0; }, ms);
    dlclose(api);
    return idle;
}
