// The in-process half of the simulated WLAN service: client handles, memory
// handed to callers, and the API's own notification thread, which also
// completes connection attempts when their time has come.
#pragma once

#include <standin/wlan_world.h>
#include <wlanapi.h>

#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace wlansim {

// Memory the API hands out; only WlanFreeMemory gives it back.
void *allocBlock(size_t size);
bool freeBlock(void *block);

QUuid toUuid(const GUID &g);
GUID toGuid(const QUuid &u);

struct Notification
{
    DWORD source = WLAN_NOTIFICATION_SOURCE_ACM;
    DWORD code = 0;
    QUuid interfaceGuid;
    bool hasConnectionData = false;
    WLAN_CONNECTION_MODE mode = wlan_connection_mode_profile;
    QString profile;
    QString ssid;
    QString bssid; // the access point (MSM payload)
    bool secured = false;
    WLAN_REASON_CODE reason = 0;
};

class Service
{
public:
    static Service &instance();
    ~Service();

    HANDLE openClient(DWORD version);
    bool isClient(HANDLE handle);
    // After it returns no callback of this client runs or will run (unless
    // called from inside one of its own callbacks, which cannot wait for itself).
    bool closeClient(HANDLE handle);
    DWORD registerNotification(HANDLE handle, DWORD sources, bool ignoreDuplicate,
                               WLAN_NOTIFICATION_CALLBACK callback, PVOID context, PDWORD previous);

    void post(const Notification &n);
    // Starts an attempt on an interface; a newer one on the same interface
    // supersedes it. The association it replaces ends now.
    void startAttempt(const standin::wlan::ConnectPlan &plan);

    int liveBlocks();
    int liveClients();
    int badFrees();
    int callbacksRunning();
    // Attempts not yet completed and notifications not yet delivered.
    int pendingJobs();

private:
    friend void *allocBlock(size_t);
    friend bool freeBlock(void *);

    struct Client
    {
        DWORD version = 1;
        DWORD sources = 0;
        WLAN_NOTIFICATION_CALLBACK callback = nullptr;
        PVOID context = nullptr;
        bool ignoreDuplicate = false;
        quint64 generation = 0;
        DWORD lastSource = 0;
        DWORD lastCode = 0;
        bool delivered = false;
    };
    struct Job
    {
        bool isAttempt = false;
        Notification notification;
        standin::wlan::ConnectPlan plan;
        quint64 attempt = 0;
    };
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, quint64>;

    Service();
    void ensureThread();
    void run();
    void deliver(const Notification &n);
    void complete(const Job &job);
    void waitUntilNotDelivering(std::unique_lock<std::mutex> &lock, HANDLE handle);
    void schedule(const Job &job, Clock::duration delay);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_delivered;
    std::map<HANDLE, Client> m_clients;
    quintptr m_nextHandle = 0x10;
    quint64 m_nextGeneration = 1;
    std::set<void *> m_blocks;
    int m_badFrees = 0;
    HANDLE m_delivering = nullptr;
    std::map<Key, Job> m_jobs;
    quint64 m_nextSeq = 1;
    std::map<QUuid, quint64> m_currentAttempt;
    quint64 m_nextAttempt = 1;
    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_stop = false;
    bool m_busy = false;
};

} // namespace wlansim
