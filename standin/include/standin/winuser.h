// Windows and messages of the simulated machine.
//
// A native window is a top-level QWindow of a process of the root. Inside
// its own process its handle is the window's winId(); handles that come
// from another process (EnumWindows) also name that process. Every process
// publishes its top-level windows, with their properties, in a registry
// below the root; a message posted to a window travels over the owning
// process's message socket and is delivered on its GUI thread as a
// standin::NativeMessageEvent sent to the window (and so to its widget).
// A window's properties die with its native window.
#pragma once

#include "standin/win32.h"

#include <QEvent>
#include <QList>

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
    PBT_APMRESUMESUSPEND = 7,
    PBT_APMPOWERSTATUSCHANGE = 10,
    PBT_APMRESUMEAUTOMATIC = 18,
};

enum : DWORD {
    ERROR_INVALID_WINDOW_HANDLE = 1400,
};

#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<uintptr_t>(0xffff)))

typedef BOOL(CALLBACK *WNDENUMPROC)(HWND hwnd, LPARAM lParam);

extern "C" {
BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam);
HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name);
// Only on windows of the calling process.
BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name);
// Never blocks; HWND_BROADCAST reaches every top-level window of the machine.
BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetForegroundWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
}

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

// The power broadcast of the machine (PBT_* code) to every top-level window.
bool broadcastPower(WPARAM code);

struct TopLevelWindow
{
    HWND hwnd;   // as EnumWindows hands it out
    int pid;
    quint64 winId;
    QString title;
};
QList<TopLevelWindow> topLevelWindows();
} // namespace standin
