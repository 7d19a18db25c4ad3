// Which addresses of the machine's networks answer a ping: the world's
// "hosts" section, {"127.0.0.2": {"up": true, "downUntil": ms}}. The router
// simulator keeps its routers' entries; tests and standin-ctl change them.
#pragma once

#include <QJsonObject>
#include <QString>

namespace standin {
// An address answers when it has an entry that is up and not inside a
// "downUntil" period. Addresses without an entry do not answer.
bool hostAnswers(const QJsonObject &world, const QString &address, qint64 now);
bool setHost(const QString &address, bool up, qint64 downForMs = 0);
} // namespace standin
