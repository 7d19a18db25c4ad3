// A hook of the world's writers: it sees each update's document before and
// after the change, under the writers' lock, and may add to the new one.
#pragma once

#include <QJsonObject>

namespace standin {

using WorldWriteStamp = void (*)(const QJsonObject &before, QJsonObject &after);
// One stamp for the process; set by a static registrar.
bool setWorldWriteStamp(WorldWriteStamp stamp);

} // namespace standin
