// Window messages of the simulated machine.
#pragma once

#include "standin/win32.h"

#include <QEvent>

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

enum : UINT {
    WM_POWERBROADCAST = 0x0218,
    WM_USER = 0x0400,
};

enum : WPARAM {
    PBT_APMSUSPEND = 4,
    PBT_APMPOWERSTATUSCHANGE = 10,
    PBT_APMRESUMEAUTOMATIC = 18,
};

namespace standin {
// A message posted to a window of this process arrives on the GUI thread as
// this event, sent to the top-level widget that owns the window.
class NativeMessageEvent : public QEvent
{
public:
    explicit NativeMessageEvent(const MSG &message) : QEvent(eventType()), message(message) {}
    static QEvent::Type eventType();
    MSG message;
};
} // namespace standin
