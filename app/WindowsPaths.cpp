#include "app/WindowsPaths.h"

#include <windows.h>

#include <QDir>

#include <vector>

QString WindowsPaths::tempFolder()
{
    std::vector<WCHAR> buffer(MAX_PATH + 1);
    DWORD length = GetTempPathW(DWORD(buffer.size()), buffer.data());
    if (length >= buffer.size()) {
        // Too small: the answer is the size needed.
        buffer.resize(length);
        length = GetTempPathW(DWORD(buffer.size()), buffer.data());
    }
    if (length == 0 || length >= buffer.size())
        return QString();
    QString path = QDir::fromNativeSeparators(QString::fromUtf16(buffer.data(), qsizetype(length)));
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString WindowsPaths::volumeRoot(const QString &path)
{
    const std::u16string native = QDir::toNativeSeparators(path).toStdU16String();
    // The volume's root is never longer than the path it holds, with a separator.
    std::vector<WCHAR> buffer(native.size() + 2);
    if (native.empty() || !GetVolumePathNameW(native.c_str(), buffer.data(), DWORD(buffer.size())))
        return QString();
    return QDir::fromNativeSeparators(QString::fromUtf16(buffer.data()));
}
