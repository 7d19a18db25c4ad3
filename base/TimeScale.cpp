/*
 * Converts intervals between system and process time, using one scale factor.
 */
#include "base/TimeScale.h"

#include <standin/machine.h>

#include <limits>

namespace TimeScale {

double factor()
{
    return standin::timeScale();
}

int ms(qint64 milliseconds)
{
    const qint64 v = standin::scaledMs(milliseconds);
    return v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(v);
}

qint64 toSystemMs(qint64 elapsedMilliseconds)
{
    // Division undoes the scaling: at factor 0.5, 300 elapsed becomes 600.
    return qint64(double(elapsedMilliseconds) / factor());
}

} // namespace TimeScale
