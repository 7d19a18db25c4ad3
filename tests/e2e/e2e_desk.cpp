// The parts of a desktop that the roads need and a bare X server lacks:
//   zavmo-e2e-desk tray X Y      a notification area at (X, Y) of the screen;
//                                prints "docked WINDOW" for each icon it takes
//   zavmo-e2e-desk iconify WINDOW  minimises a window as a window manager
//                                does (WM_STATE iconic), e.g. from a task bar
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The system tray opcode with which an icon asks to be embedded. It arrives in data.l[1], and the
// icon's window in data.l[2].
const long kRequestDock = 0;
const int kIconSize = 24;

// Acts as the tray manager of the screen: it takes the tray selection, announces itself and then
// embeds the icons that ask. It returns only when the selection could not be had; otherwise it
// loops until the process is ended from outside.
int tray(Display *dpy, int x, int y)
{
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const Window area = XCreateSimpleWindow(dpy, root, x, y, 8 * kIconSize, kIconSize, 0, 0,
                                            WhitePixel(dpy, screen));
    XSetWindowAttributes attrs;
    // Set before the window is mapped, so that a window manager leaves it alone and the icon
    // positions printed below hold.
    attrs.override_redirect = True;
    XChangeWindowAttributes(dpy, area, CWOverrideRedirect, &attrs);
    XMapRaised(dpy, area);

    char selectionName[32];
    std::snprintf(selectionName, sizeof selectionName, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(dpy, selectionName, False);
    const Atom opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom manager = XInternAtom(dpy, "MANAGER", False);
    const Atom orientation = XInternAtom(dpy, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. 0 stands for
    // horizontal.
    long horizontal = 0;
    XChangeProperty(dpy, area, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&horizontal), 1);
    XSetSelectionOwner(dpy, selection, area, CurrentTime);
    // XSetSelectionOwner reports no result, so the server is asked who owns the selection now.
    if (XGetSelectionOwner(dpy, selection) != area) {
        std::fprintf(stderr, "another notification area runs\n");
        return 1;
    }
    // Clients that started before us look out for this announcement.
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = manager;
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = static_cast<long>(selection);
    announce.data.l[2] = static_cast<long>(area);
    XSendEvent(dpy, root, False, StructureNotifyMask, reinterpret_cast<XEvent *>(&announce));
    XFlush(dpy);
    // Printed once the selection is held and flushed at once, so a reader on a pipe can wait for
    // this line before it goes on.
    std::printf("{\"ready\":true,\"window\":%lu}\n", area);
    std::fflush(stdout);

    // Icons are lined up from left to right: the third one sits at x + 48. The area is eight icons
    // wide.
    int icons = 0;
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != opcode || ev.xclient.data.l[1] != kRequestDock)
            continue;
        const Window icon = static_cast<Window>(ev.xclient.data.l[2]);
        XResizeWindow(dpy, icon, kIconSize, kIconSize);
        XReparentWindow(dpy, icon, area, icons * kIconSize, 0);
        XMapRaised(dpy, icon);
        // Waits until the server has handled the embedding, so the position printed next is
        // already true.
        XSync(dpy, False);
        std::printf("{\"docked\":%lu,\"x\":%d,\"y\":%d,\"size\":%d}\n", icon, x + icons * kIconSize, y, kIconSize);
        std::fflush(stdout);
        ++icons;
    }
}

// Writes the property straight to the window: the state, and 0 for no icon window. The window is
// not unmapped here.
int iconify(Display *dpy, Window window)
{
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    long state[2] = {IconicState, 0};
    XChangeProperty(dpy, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char *>(state), 2);
    XSync(dpy, False);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "tray") == 0)
        return tray(dpy, std::atoi(argv[2]), std::atoi(argv[3]));
    // Base 0 lets the window id be given in decimal or as 0x and hex digits.
    if (argc == 3 && std::strcmp(argv[1], "iconify") == 0)
        return iconify(dpy, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    std::fprintf(stderr, "usage: zavmo-e2e-desk tray X Y | iconify WINDOW\n");
    return 2;
}
