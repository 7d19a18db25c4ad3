/*
 * Builds and tears down the platform facade and loads its icons. System forwards to the SystemImpl
 * it owns, which keeps the names of the shared kernel objects, the Windows version and the WLAN
 * library. init() has to succeed before work that depends on the version, which reads as zero
 * until then.
 */
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QPixmap>

#include <cstring>

const LogTag &systemLog()
{
    static const LogTag tag("SystemImpl");
    return tag;
}

namespace {
void toWideName(const QString &text, WCHAR (&out)[256])
{
    const std::u16string w = text.toStdU16String();
    // Leaves room for the terminator: 300 units are cut to 255 and out[255] becomes zero.
    const size_t n = std::min<size_t>(w.size(), 255);
    std::memcpy(out, w.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// The icon behind a handle as a pixmap: its colour bitmap read as top-down
// 32-bit rows, which carry the icon's alpha. The bitmaps are ours to delete.
QPixmap pixmapFromIcon(HICON icon)
{
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info))
        return QPixmap();
    QImage image;
    BITMAP bitmap = {};
    // A monochrome icon has no colour bitmap; the image then stays null, and so does the returned
    // pixmap.
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) == int(sizeof(bitmap))
        && bitmap.bmWidth > 0 && bitmap.bmHeight > 0) {
        BITMAPINFO format = {};
        format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        format.bmiHeader.biWidth = bitmap.bmWidth;
        // A negative height asks for top-down rows. At 32 bits a row needs no padding, so a 32 by
        // 32 icon is 32 rows of 128 bytes, the same layout as the QImage.
        format.bmiHeader.biHeight = -bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        image = QImage(bitmap.bmWidth, bitmap.bmHeight, QImage::Format_ARGB32);
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, info.hbmColor, 0, UINT(bitmap.bmHeight), image.bits(), &format, DIB_RGB_COLORS)
            != bitmap.bmHeight)
            image = QImage();
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return QPixmap::fromImage(image);
}
} // namespace

System::System(const QString &instanceKey, QObject *parent)
    : QObject(parent), m_impl(new SystemImpl(this, instanceKey))
{
}

System::~System()
{
    // Done while the QObject part still exists, as the quit watcher posts calls to this object
    // until its thread is joined.
    delete m_impl;
}

SystemImpl *System::impl() const
{
    return m_impl;
}

bool System::init()
{
    return m_impl->init();
}

bool System::needsElevation() const
{
    return m_impl->needsElevation();
}

QIcon System::loadIcon(int resourceId, int width, int height)
{
    return m_impl->loadIcon(resourceId, width, height);
}

void System::runAs(QWidget *, const QString &) {}

SystemImpl::SystemImpl(System *owner, const QString &instanceKey)
    : m_owner(owner), m_instanceKey(instanceKey), m_wlanLib(new WlanLib),
      m_networkManager(new QNetworkAccessManager)
{
    // The Global prefix lets instances in other sessions open the same event; the property name
    // needs no prefix.
    toWideName(QStringLiteral("Global\\%1").arg(instanceKey), quitEventName);
    toWideName(QStringLiteral("%1").arg(instanceKey), m_propertyName);
    std::memset(&m_osVersion, 0, sizeof(m_osVersion));
}

SystemImpl::~SystemImpl()
{
    endInstanceCheck();
    stopQuitDog();
    // The call goes through the library's table, so the handle is closed before m_wlanLib is
    // deleted.
    if (m_wlanHandle && m_wlanLib->WlanCloseHandle)
        m_wlanLib->WlanCloseHandle(m_wlanHandle, nullptr);
    delete m_wlanLib;
    delete m_networkManager;
}

bool SystemImpl::init()
{
    m_osVersion.dwOSVersionInfoSize = sizeof(m_osVersion);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&m_osVersion))) {
        systemLog().error(QStringLiteral("GetVersionEx failed! [err=%1]").arg(GetLastError()));
        return false;
    }
    systemLog().info(QStringLiteral("Windows %1.%2")
                         .arg(m_osVersion.dwMajorVersion)
                         .arg(m_osVersion.dwMinorVersion));
    // From version 6 on even an administrator normally runs with a reduced token. So 6.0 gives
    // true whatever the group, and 5.1 gives true only for a non-administrator.
    m_needsElevation = m_osVersion.dwMajorVersion >= 6 || !isAdministrator(false);
    if (m_needsElevation)
        systemLog().info(QStringLiteral("Elevation UI needed"));
    if (!m_wlanLib->init()) {
        systemLog().error(QStringLiteral("WlanLib::init failed!"));
        return false;
    }
    m_firstCheck = false;
    return true;
}

QIcon SystemImpl::loadIcon(int resourceId, int width, int height)
{
    HANDLE image = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                              width, height, LR_DEFAULTCOLOR);
    if (!image)
        return QIcon();
    HICON icon = static_cast<HICON>(image);
    const QIcon result(pixmapFromIcon(icon));
    // LoadImageW without LR_SHARED leaves the handle for the caller to destroy; its pixels have
    // been copied by now.
    DestroyIcon(icon);
    return result;
}
