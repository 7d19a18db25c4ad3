#pragma once

#include <QtGlobal>

// The one time seam: every timer the system starts, every wait with a limit
// and every elapsed-time comparison goes through here. Production runs at
// scale 1; tests of long chains set ZAVMO_TIME_SCALE.
namespace TimeScale {
double factor();
// An interval of the system in milliseconds, as this process runs it.
int ms(qint64 milliseconds);
// An elapsed reading of this process, back in the system's milliseconds.
qint64 toSystemMs(qint64 elapsedMilliseconds);
} // namespace TimeScale
