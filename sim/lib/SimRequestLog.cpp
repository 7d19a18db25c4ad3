/*
 * Appends a JSON object to a file as one compact line, opening the file anew for each record.
 */
#include "sim/lib/SimRequestLog.h"

#include <QFile>
#include <QJsonDocument>

void appendSimRecord(const QString &path, const QJsonObject &record)
{
    QFile f(path);
    // Asked before open, which creates the file.
    const bool fresh = !f.exists();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (fresh)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
}
