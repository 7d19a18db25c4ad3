#pragma once

#include <QObject>
#include <QThread>

#include <windows.h>
#include <iphlpapi.h>

class SystemImpl;

// Watches, on a thread of its own, the stop event, the global quit event
// shared by every instance and the address-change notification.
class QuitDog : public QObject
{
    Q_OBJECT
public:
    QuitDog(SystemImpl *owner, const WCHAR *quitEventName);
    ~QuitDog() override;

    // Opens the global quit event, creating it when no instance holds it.
    static HANDLE openQuitEvent(const WCHAR *name);

    class DogThread : public QThread
    {
    public:
        explicit DogThread(QuitDog *dog) : m_dog(dog) {}

    protected:
        void run() override;

    private:
        QuitDog *m_dog;
    };

    void watch();

private slots:
    void onAddrChanged();

private:
    void armAddrChange();

    SystemImpl *m_owner;
    HANDLE m_stopEvent;
    HANDLE m_quitEvent;
    HANDLE m_addrEvent;
    DogThread m_thread;
    OVERLAPPED m_overlapped;
    HANDLE m_notifyHandle = nullptr;
    NotifyAddrChangeFn m_notifyAddrChange = nullptr;
    CancelIPChangeNotifyFn m_cancelIPChangeNotify = nullptr;
};
