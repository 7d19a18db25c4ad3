// Kernel handles of the stand-in: every HANDLE it hands out points at a
// registered object, so CloseHandle and the wait functions can tell a live
// handle from a stale or foreign one.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

class KernelObject
{
public:
    virtual ~KernelObject();
};

HANDLE registerHandle(KernelObject *object);
// The object behind a live handle, or null.
KernelObject *objectOf(HANDLE handle);
template <typename T>
T *objectAs(HANDLE handle)
{
    return dynamic_cast<T *>(objectOf(handle));
}
// Unregisters and deletes; false for a handle that is not live.
bool releaseHandle(HANDLE handle);
int liveHandleCount();

void emitDebugOutput(const std::u16string &text);

} // namespace standin
