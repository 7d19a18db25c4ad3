// The stand-in's side of windows and messages.
//
// A native window is a top-level QWindow of a process of the root. Inside
// its own process its handle is the window's winId(); handles that come
// from another process (EnumWindows) also name that process. Every process
// publishes its top-level windows, with their properties, in a registry
// below the root; a message posted to a window travels over the owning
// process's message socket and is delivered on its GUI thread as Qt on
// Windows delivers a native message: to the window's nativeEvent() (and so
// its widget's) as a MSG with the event type "windows_generic_MSG". A
// window's properties die with its native window.
#pragma once

#include <windows.h>

#include <QList>
#include <QString>

class QWindow;

namespace standin {

// Delivers one message to a window of this process at once, on the calling
// (GUI) thread, as a posted message is delivered. Returns whether the
// window handled it; *result gets what the handler set (0 when none).
bool deliverMessage(QWindow *window, const MSG &message, LRESULT *result = nullptr);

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
