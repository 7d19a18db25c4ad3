#pragma once

#include "base/Status.h"

#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <atomic>

class AsyncOp;

// The state of an operation. The aborted flag is read by worker threads
// between their steps, hence atomic; everything else is GUI-thread only.
class AsyncOpImpl : public QObject
{
public:
    explicit AsyncOpImpl(AsyncOp *owner) : m_owner(owner) {}

    AsyncOp *m_owner;
    QVariantMap m_values;
    int m_status = 0;
    std::atomic<bool> m_aborted{false};
    bool m_finished = false;
};

// Base of every asynchronous operation: reports once through finished(), or
// never when aborted first.
class AsyncOp : public QObject
{
    Q_OBJECT
public:
    explicit AsyncOp(QObject *parent = nullptr);
    ~AsyncOp() override;

    bool isFinished() const;
    bool isAborted() const;
    int status() const;

    void abort();

    QVariant value(const char *name) const;
    void setValue(const char *name, const QVariant &value);
    QVariantMap values() const;
    void setValues(const QVariantMap &values);
    void copyValues(AsyncOp *other);

    AsyncOpImpl *impl() const;

signals:
    void finished();

protected:
    virtual void doAbort();
    void notifyFinished(int status);

private:
    AsyncOpImpl *m_impl;
};

Q_DECLARE_METATYPE(AsyncOp *)
