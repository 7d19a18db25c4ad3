/*
 * Keeps the client handles, the memory blocks and one worker thread on which clients hear of
 * events. Notifications and connection attempts become jobs in a map ordered by due time; run
 * takes the earliest and passes it to deliver, or to complete, which settles the attempt and
 * delivers its results. One mutex guards this state and is released while a callback runs, so
 * callbacks may call back into the service. Closing or unregistering a client first makes it
 * unreachable for deliver and then waits for a callback of it that is already running.
 */
#include "standin/wlanapi/wlan_service.h"

#include <standin/machine.h>

#include <cstdlib>
#include <cstring>

namespace wlansim {

using standin::wlan::ConnectPlan;

namespace {

// Leaves source at its default, the ACM source; fromMsm overrides it. A reason stays 0 unless the
// caller sets one.
Notification aboutTarget(const standin::wlan::Connection &target, DWORD code)
{
    Notification n;
    n.code = code;
    n.interfaceGuid = target.interfaceGuid;
    n.hasConnectionData = true;
    n.mode = WLAN_CONNECTION_MODE(target.mode);
    n.profile = target.profile;
    n.ssid = target.ssid;
    n.bssid = target.bssid;
    n.secured = target.secured;
    return n;
}

Notification fromMsm(const standin::wlan::Connection &target, DWORD code, WLAN_REASON_CODE reason = 0)
{
    Notification n = aboutTarget(target, code);
    n.source = WLAN_NOTIFICATION_SOURCE_MSM;
    n.reason = reason;
    return n;
}

} // namespace

// The memory is zeroed, and the entry points rely on that for fields they don't fill. Size 0 still
// asks for one byte, so a null result means failure and nothing else.
void *allocBlock(size_t size)
{
    void *block = std::calloc(1, size ? size : 1);
    if (!block)
        return nullptr;
    Service &s = Service::instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_blocks.insert(block);
    return block;
}

// Null is accepted and reported as success. Any other pointer must be in m_blocks, and it leaves
// the set under the lock, so of two threads freeing the same block just one reaches free().
bool freeBlock(void *block)
{
    if (!block)
        return true;
    Service &s = Service::instance();
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        if (!s.m_blocks.erase(block)) {
            // Not ours (or freed twice): counted, never handed to free().
            ++s.m_badFrees;
            return false;
        }
    }
    std::free(block);
    return true;
}

QUuid toUuid(const GUID &g)
{
    return QUuid(g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                 g.Data4[5], g.Data4[6], g.Data4[7]);
}

GUID toGuid(const QUuid &u)
{
    GUID g;
    g.Data1 = u.data1;
    g.Data2 = u.data2;
    g.Data3 = u.data3;
    std::memcpy(g.Data4, u.data4, 8);
    return g;
}

Service &Service::instance()
{
    static Service s;
    return s;
}

Service::Service() = default;

// The stop flag is set under the lock so the worker can't miss it between its test and its wait.
// The join comes before the blocks are freed, because a callback may still be using one; those
// left are blocks that callers never gave back.
Service::~Service()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    for (void *b : m_blocks)
        std::free(b);
}

HANDLE Service::openClient(DWORD version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Handles come from a counter (0x10, 0x14, 0x18), not from a table index, so a closed handle
    // doesn't become valid again when the next client opens.
    HANDLE h = reinterpret_cast<HANDLE>(m_nextHandle);
    m_nextHandle += 4;
    Client c;
    c.version = version;
    m_clients.emplace(h, c);
    return h;
}

bool Service::isClient(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return handle && m_clients.count(handle);
}

// Called with the lock held; the wait releases it so that deliver can clear m_delivering. On the
// worker thread it returns at once, since a callback waiting for its own end would never finish.
void Service::waitUntilNotDelivering(std::unique_lock<std::mutex> &lock, HANDLE handle)
{
    if (std::this_thread::get_id() == m_threadId)
        return;
    m_delivered.wait(lock, [&] { return m_delivering != handle; });
}

bool Service::closeClient(HANDLE handle)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Erased before the wait: deliver looks the client up again before each callback, so no new
    // one can start while this waits for the current one.
    if (!handle || !m_clients.erase(handle))
        return false;
    waitUntilNotDelivering(lock, handle);
    return true;
}

DWORD Service::registerNotification(HANDLE handle, DWORD sources, bool ignoreDuplicate,
                                    WLAN_NOTIFICATION_CALLBACK callback, PVOID context,
                                    PDWORD previous)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_clients.find(handle);
    // The handle is looked up again under this lock, as another thread may have closed it since
    // the entry point checked it.
    if (it == m_clients.end())
        return ERROR_INVALID_HANDLE;
    if (previous)
        *previous = it->second.sources;
    it->second.sources = sources;
    it->second.callback = sources ? callback : nullptr;
    it->second.context = sources ? context : nullptr;
    it->second.ignoreDuplicate = ignoreDuplicate;
    // A new generation makes deliver skip this client for a notification whose target list was
    // drawn up under the earlier registration.
    it->second.generation = m_nextGeneration++;
    it->second.delivered = false;
    if (!sources)
        waitUntilNotDelivering(lock, handle);
    else
        ensureThread();
    return ERROR_SUCCESS;
}

// The caller holds m_mutex. The new thread needs that mutex to get going in run, so m_threadId is
// set before any job can run.
void Service::ensureThread()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
    m_threadId = m_thread.get_id();
}

void Service::schedule(const Job &job, Clock::duration delay)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        ensureThread();
        // The sequence number breaks ties: jobs due at the same instant run in the order they were
        // queued.
        m_jobs.emplace(Key(Clock::now() + delay, m_nextSeq++), job);
    }
    // The worker may be sleeping until a later job is due; waking it makes it look at the front of
    // the map again.
    m_wake.notify_all();
}

void Service::post(const Notification &n)
{
    Job job;
    job.notification = n;
    schedule(job, Clock::duration::zero());
}

// Numbers the attempt and records it as the interface's current one, which is how complete
// recognises an older attempt. The lock is dropped before post and schedule, which take the same
// mutex.
void Service::startAttempt(const ConnectPlan &plan)
{
    Job job;
    job.isAttempt = true;
    job.plan = plan;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job.attempt = m_nextAttempt++;
        m_currentAttempt[plan.target.interfaceGuid] = job.attempt;
    }
    // The old association is gone before anyone hears of it, as the
    // interface is when the service reports the disconnection.
    standin::wlan::Connection old;
    if (standin::wlan::endReplacedAssociation(plan, &old)) {
        post(fromMsm(old, wlan_notification_msm_disconnected));
        post(aboutTarget(old, wlan_notification_acm_disconnected));
    }
    post(aboutTarget(plan.target, wlan_notification_acm_connection_start));
    // Queued after the start notification, so clients hear of the start first even when the delay
    // is 0.
    schedule(job, std::chrono::milliseconds(standin::scaledMs(plan.delayMs)));
}

// Holds the lock except while a job runs. After either wait the loop starts over, because the stop
// flag, or a new job with an earlier due time, may have come in meanwhile.
void Service::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_jobs.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point due = m_jobs.begin()->first.first;
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        const Job job = m_jobs.begin()->second;
        m_jobs.erase(m_jobs.begin());
        // The job has left the map but isn't done; this flag keeps pendingJobs from reporting zero
        // too early.
        m_busy = true;
        lock.unlock();
        if (job.isAttempt)
            complete(job);
        else
            deliver(job.notification);
        lock.lock();
        m_busy = false;
    }
}

void Service::complete(const Job &job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_currentAttempt.find(job.plan.target.interfaceGuid);
        // With attempts 1 and 2 on one interface the map holds 2, so job 1 ends here without a
        // notification of its own.
        if (it == m_currentAttempt.end() || it->second != job.attempt)
            return; // superseded by a newer request
        m_currentAttempt.erase(it);
    }
    // The media-specific module reports the association as it goes; the
    // auto-configuration module ends the attempt after it.
    const bool associates = job.plan.outcome == ConnectPlan::Success || job.plan.outcome == ConnectPlan::Disconnect;
    if (associates)
        deliver(fromMsm(job.plan.target, wlan_notification_msm_associating));
    // From here on the plan that completeConnect returns counts, not the one queued with the job.
    const ConnectPlan done = standin::wlan::completeConnect(job.plan);
    Notification n = aboutTarget(done.target, 0);
    switch (done.outcome) {
    case ConnectPlan::Success:
        deliver(fromMsm(done.target, wlan_notification_msm_associated));
        deliver(fromMsm(done.target, wlan_notification_msm_connected));
        n.code = wlan_notification_acm_connection_complete;
        n.reason = WLAN_REASON_CODE_SUCCESS;
        deliver(n);
        break;
    // A failed attempt is reported twice, as failed and then as complete, and both carry the same
    // reason.
    case ConnectPlan::Fail:
        n.reason = done.reason;
        n.code = wlan_notification_acm_connection_attempt_fail;
        deliver(n);
        n.code = wlan_notification_acm_connection_complete;
        deliver(n);
        break;
    case ConnectPlan::Disconnect:
        deliver(fromMsm(done.target, wlan_notification_msm_associated));
        deliver(fromMsm(done.target, wlan_notification_msm_disconnected, done.reason));
        n.reason = done.reason;
        n.code = wlan_notification_acm_disconnected;
        deliver(n);
        break;
    case ConnectPlan::Silence:
        break;
    }
}

// Runs on the worker thread alone, one callback at a time. It first lists the clients that want
// this source, then looks each one up again just before its callback, since an earlier callback
// may have closed or re-registered it.
void Service::deliver(const Notification &n)
{
    std::vector<std::pair<HANDLE, quint64>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_clients) {
            if (entry.second.callback && (entry.second.sources & n.source))
                targets.emplace_back(entry.first, entry.second.generation);
        }
    }
    for (const auto &target : targets) {
        WLAN_NOTIFICATION_CALLBACK callback = nullptr;
        PVOID context = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_clients.find(target.first);
            if (m_stop || it == m_clients.end() || it->second.generation != target.second)
                continue; // closed or re-registered meanwhile
            Client &c = it->second;
            // Compares with the last notification this client received, by source and code; the
            // interface plays no part.
            if (c.ignoreDuplicate && c.delivered && c.lastSource == n.source && c.lastCode == n.code)
                continue;
            c.delivered = true;
            c.lastSource = n.source;
            c.lastCode = n.code;
            callback = c.callback;
            context = c.context;
            // Set under the same lock as the check above, so closeClient can't slip in between the
            // check and the callback without waiting.
            m_delivering = target.first;
        }
        // Each client gets its own copy: a callback may scribble on it.
        WLAN_CONNECTION_NOTIFICATION_DATA acm;
        std::memset(&acm, 0, sizeof(acm));
        WLAN_MSM_NOTIFICATION_DATA msm;
        std::memset(&msm, 0, sizeof(msm));
        WLAN_NOTIFICATION_DATA data;
        std::memset(&data, 0, sizeof(data));
        data.NotificationSource = n.source;
        data.NotificationCode = n.code;
        data.InterfaceGuid = toGuid(n.interfaceGuid);
        if (n.hasConnectionData) {
            // Cut to one character less than the array holds; the zeroed structure supplies the
            // terminator.
            const std::u16string name = n.profile.left(int(WLAN_MAX_NAME_LENGTH) - 1).toStdU16String();
            const QByteArray ssid = standin::wlan::ssidBytes(n.ssid).left(int(DOT11_SSID_MAX_LENGTH));
            // Generic because the ACM and MSM structures are different types that share these
            // fields.
            auto fill = [&](auto &p) {
                p.wlanConnectionMode = n.mode;
                std::memcpy(p.strProfileName, name.data(), name.size() * sizeof(WCHAR));
                p.dot11Ssid.uSSIDLength = ULONG(ssid.size());
                std::memcpy(p.dot11Ssid.ucSSID, ssid.constData(), size_t(ssid.size()));
                p.dot11BssType = dot11_BSS_type_infrastructure;
                p.bSecurityEnabled = n.secured ? TRUE : FALSE;
                p.wlanReasonCode = n.reason;
            };
            if (n.source == WLAN_NOTIFICATION_SOURCE_MSM) {
                fill(msm);
                standin::wlan::parseMac(n.bssid, msm.dot11MacAddr);
                data.dwDataSize = sizeof(msm);
                data.pData = &msm;
            } else {
                fill(acm);
                data.dwDataSize = sizeof(acm);
                data.pData = &acm;
            }
        }
        // The payload lives on this stack frame, so a callback that wants to keep it must copy it.
        callback(&data, context);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delivering = nullptr;
        }
        m_delivered.notify_all();
    }
}

int Service::liveBlocks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_blocks.size());
}

int Service::liveClients()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_clients.size());
}

int Service::badFrees()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrees;
}

int Service::pendingJobs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_jobs.size()) + (m_busy ? 1 : 0);
}

// Either 0 or 1, as a single thread runs the callbacks.
int Service::callbacksRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivering ? 1 : 0;
}

} // namespace wlansim
