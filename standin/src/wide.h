#pragma once

#include <QString>

namespace standin {

// A string handed over by a caller; a null pointer reads as empty.
inline QString fromWide(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

} // namespace standin
