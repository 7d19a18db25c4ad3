#pragma once

#include <QString>

// Folders of the PC as Windows names them, in Qt's separators.
namespace WindowsPaths {
// The user's temporary folder, without a trailing separator; empty when the
// platform gives none.
QString tempFolder();
// The root of the volume that holds path, with its trailing separator
// ("C:/"); empty on failure.
QString volumeRoot(const QString &path);
} // namespace WindowsPaths
