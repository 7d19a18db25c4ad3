#pragma once

#include <QObject>

class SystemImpl;

// Watches the global quit event and the address changes on a thread of its own.
class QuitDog : public QObject
{
    Q_OBJECT
public:
    explicit QuitDog(SystemImpl *owner);
    ~QuitDog() override;

private:
    SystemImpl *m_owner;
};
