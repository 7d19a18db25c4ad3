// The executable's icon resources and the bitmaps behind an icon handle:
// LoadImageW reads the images compiled into the process, GetIconInfo hands
// out an icon's colour and mask bitmaps, GetDIBits copies their pixels out
// as a device-independent bitmap.
#include "standin/handles.h"

#include <windows.h>

#include <QImage>
#include <QString>

#include <cstring>

namespace {

// The executable's module: one fixed address stands for it.
char g_ownModule;

class IconObject : public standin::KernelObject
{
public:
    explicit IconObject(QImage image) : image(std::move(image)) {}
    QImage image; // ARGB32, straight alpha, as icon resources hold it
};

// A device-dependent bitmap: the colour one of an icon (32 bits a pixel,
// with its alpha) or its mask (1 bit a pixel, set where the icon lets the
// background through).
class BitmapObject : public standin::KernelObject
{
public:
    BitmapObject(QImage image, WORD bitsPixel) : image(std::move(image)), bitsPixel(bitsPixel) {}
    QImage image;
    WORD bitsPixel;

    LONG widthBytes() const
    {
        // Rows of device-dependent bitmaps are padded to 16 bits.
        return LONG(((image.width() * bitsPixel + 15) / 16) * 2);
    }
    // One pixel as a 32-bit DIB holds it: blue, green, red, alpha.
    void pixel(int x, int y, BYTE *out) const
    {
        const QRgb c = image.pixel(x, y);
        if (bitsPixel == 1) {
            // A monochrome bitmap reads as its colour table: white or black.
            const BYTE v = qAlpha(c) == 0 ? 0xFF : 0x00;
            out[0] = out[1] = out[2] = v;
            out[3] = 0;
            return;
        }
        out[0] = BYTE(qBlue(c));
        out[1] = BYTE(qGreen(c));
        out[2] = BYTE(qRed(c));
        out[3] = BYTE(qAlpha(c));
    }
};

// A device context; the stand-in needs it only as a token for GetDIBits.
class DcObject : public standin::KernelObject
{
};

} // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&g_ownModule);
}

HANDLE WINAPI LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT)
{
    if (instance != reinterpret_cast<HINSTANCE>(&g_ownModule)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (type != IMAGE_ICON || !IS_INTRESOURCE(name) || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The executable's icon resources are the images compiled into it.
    const ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
    QImage image(QStringLiteral(":/images/icon%1.png").arg(id));
    if (image.isNull()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // 0 asks for the resource's own size, per axis.
    const int width = cx ? cx : image.width();
    const int height = cy ? cy : image.height();
    if (width != image.width() || height != image.height())
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return standin::registerHandle(new IconObject(image.convertToFormat(QImage::Format_ARGB32)));
}

BOOL WINAPI DestroyIcon(HICON icon)
{
    if (!standin::objectAs<IconObject>(icon) || !standin::releaseHandle(icon)) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info)
{
    const IconObject *o = standin::objectAs<IconObject>(icon);
    if (!o) {
        SetLastError(ERROR_INVALID_ICON_HANDLE);
        return FALSE;
    }
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->fIcon = TRUE;
    info->xHotspot = DWORD(o->image.width() / 2);
    info->yHotspot = DWORD(o->image.height() / 2);
    info->hbmColor = static_cast<HBITMAP>(standin::registerHandle(new BitmapObject(o->image, 32)));
    info->hbmMask = static_cast<HBITMAP>(standin::registerHandle(new BitmapObject(o->image, 1)));
    return TRUE;
}

int WINAPI GetObjectW(HANDLE object, int size, LPVOID buffer)
{
    const BitmapObject *b = standin::objectAs<BitmapObject>(object);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!buffer)
        return int(sizeof(BITMAP));
    if (size < int(sizeof(BITMAP))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    BITMAP bitmap = {};
    bitmap.bmWidth = b->image.width();
    bitmap.bmHeight = b->image.height();
    bitmap.bmWidthBytes = b->widthBytes();
    bitmap.bmPlanes = 1;
    bitmap.bmBitsPixel = b->bitsPixel;
    std::memcpy(buffer, &bitmap, sizeof(bitmap));
    return int(sizeof(BITMAP));
}

int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT startScan, UINT scanLines, LPVOID bits,
                     LPBITMAPINFO info, UINT usage)
{
    const BitmapObject *b = standin::objectAs<BitmapObject>(bitmap);
    if (!standin::objectAs<DcObject>(dc) || !b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER &header = info->bmiHeader;
    const int width = b->image.width();
    const int height = b->image.height();
    if (!bits) {
        // Asked for the bitmap's own format.
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = b->bitsPixel;
        header.biCompression = BI_RGB;
        header.biSizeImage = DWORD(((width * b->bitsPixel + 31) / 32) * 4 * height);
        return height;
    }
    // Pixels are handed out as 32-bit rows only, at the bitmap's own size.
    const bool topDown = header.biHeight < 0;
    const LONG rows = topDown ? -header.biHeight : header.biHeight;
    if (header.biPlanes != 1 || header.biBitCount != 32 || header.biCompression != BI_RGB
        || header.biWidth != width || rows != height) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (startScan >= UINT(height))
        return 0;
    const UINT lines = qMin<UINT>(scanLines, UINT(height) - startScan);
    auto *out = static_cast<BYTE *>(bits);
    // Scan lines count from the top of a top-down DIB, else from the bottom.
    for (UINT line = 0; line < lines; ++line) {
        const UINT scan = startScan + line;
        const int y = topDown ? int(scan) : height - 1 - int(scan);
        BYTE *row = out + size_t(line) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
            b->pixel(x, y, row + size_t(x) * 4);
    }
    return int(lines);
}

BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    if (!standin::objectAs<BitmapObject>(object) || !standin::releaseHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HDC WINAPI GetDC(HWND)
{
    return static_cast<HDC>(standin::registerHandle(new DcObject));
}

int WINAPI ReleaseDC(HWND, HDC dc)
{
    if (!standin::objectAs<DcObject>(dc) || !standin::releaseHandle(dc))
        return 0;
    return 1;
}

} // extern "C"
