// The record of the requests a simulator saw: numbered in the order they
// were complete, the oldest dropped past a bound, and each appended as a
// JSON line to the record file when one is set. Safe to call from any
// thread.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>

// Appends one record as a JSON line; a new file is made readable by its
// owner only (requests carry passwords).
void appendSimRecord(const QString &path, const QJsonObject &record);

// Record: a request type with an int "seq" and toJson().
template <typename Record>
class SimRequestLog
{
public:
    static constexpr int kMaxRecords = 20000;

    // Numbers the record (rec.seq) and keeps it.
    void append(Record &rec)
    {
        QMutexLocker lock(&m_mutex);
        rec.seq = ++m_seq;
        m_records.append(rec);
        if (m_records.size() > kMaxRecords)
            m_records.removeFirst();
        if (!m_file.isEmpty())
            appendSimRecord(m_file, rec.toJson());
    }

    // The records that pass the filter (all without one), oldest first.
    QList<Record> records(const std::function<bool(const Record &)> &keep = nullptr) const
    {
        QMutexLocker lock(&m_mutex);
        if (!keep)
            return m_records;
        QList<Record> out;
        for (const Record &r : m_records)
            if (keep(r))
                out.append(r);
        return out;
    }

    int count(const std::function<bool(const Record &)> &keep) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const Record &r : m_records)
            n += keep(r) ? 1 : 0;
        return n;
    }

    // Forgets the records; the numbering goes on.
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_records.clear();
    }

    void setFile(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        m_file = path;
    }

private:
    mutable QMutex m_mutex;
    QList<Record> m_records;
    int m_seq = 0;
    QString m_file;
};
