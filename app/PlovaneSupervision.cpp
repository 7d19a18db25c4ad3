// Router presence supervision (ping on every network change, the
// lost-connection prompt, sleep and resume) and the link time.
#include "app/Plovane.h"

#include "app/AppLog.h"
#include "app/AppPage.h"
#include "app/TimeLimitedOp.h"

#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "router/SoapCore.h"
#include "base/TimeScale.h"

#include <QProcess>
#include <QRegularExpression>

#include <limits>

namespace {

// For this long after a wake, onNetworkConnectionChanged returns before it pings anything.
const qint64 kWakeGraceMs = 30000;
// Bounds the whole run of the ping process, apart from the reply timeout passed to ping itself.
const int kPingLimitMs = 30000;
const int kPingReapMs = 5000;
const int kUptimeTickMs = 1000;
const qint64 kMinuteMs = 60000;
const char kPromptPage[] = "DisconnectPrompt";

// A clock that was never started has run for no time.
qint64 elapsedMs(const QElapsedTimer &clock)
{
    return clock.isValid() ? TimeScale::toSystemMs(clock.elapsed()) : 0;
}

// Restarts the clock and gives what it had run.
qint64 restartMs(QElapsedTimer &clock)
{
    // The first call has no earlier start to measure from, so it only starts the clock and reports
    // 0.
    if (!clock.isValid()) {
        clock.start();
        return 0;
    }
    return TimeScale::toSystemMs(clock.restart());
}

} // namespace

// Passes a chain of early returns before it pays for the blocking ping. The answer is then paired
// with m_promptShown: reachable with a prompt closes it, unreachable without one opens it, and the
// other two pairs only log.
void Plovane::onNetworkConnectionChanged()
{
    if (m_bypassNetworkChange) {
        appLog().debug(QStringLiteral("onNetworkConnectionChanged bypassed"));
        return;
    }
    // Cleared when onSleepNetworkConnectionChanged opens the prompt and set again on wake, so
    // changes reported in between are dropped.
    if (!m_checksEnabled)
        return;
    // No timer ends the grace; the first call at or past the limit clears the flag. At 29999 ms
    // the call returns, at 30000 ms it goes on to the checks below.
    if (m_wakeGrace) {
        if (elapsedMs(m_wakeClock) < kWakeGraceMs)
            return;
        m_wakeGrace = false;
    }
    if (m_routerMac.isEmpty()) {
        appLog().debug(QStringLiteral("onNetworkConnectionChanged but m_routerMac.isEmpty()"));
        return;
    }
    // m_popup holds back only a new prompt. With a prompt already shown the ping still runs, so
    // that a router that answers again can close it.
    if (!m_promptShown && m_popup) {
        syncSettings(true);
        appLog().debug(QStringLiteral("onNetworkConnectionChanged blocked or already shown"));
        return;
    }

    const bool reachable = pingRouter();
    if (reachable && m_promptShown) {
        appLog().debug(QStringLiteral("onNetworkConnectionChanged close prompt page"));
        closePromptPage();
    } else if (reachable) {
        appLog().debug(QStringLiteral("checkResult true"));
    } else if (m_promptShown) {
        appLog().debug(QStringLiteral("checkResult false"));
    } else {
        appLog().debug(QStringLiteral("onNetworkConnectionChanged popup prompt page"));
        // Set before navigating, so that a call arriving while the page opens does not open a
        // second one.
        m_promptShown = true;
        // Drops the minutes carried over from before a sleep; the clock itself restarts only in
        // closePromptPage.
        m_uptimeBase = 0;
        navigateTo(QString::fromLatin1(kPromptPage), QVariantMap());
    }
}

// Blocks its caller until ping ends or the limit passes. Only a normal exit with code 0 counts as
// reachable.
bool Plovane::pingRouter()
{
    const QString address = (m_bean && m_bean->soapCore()) ? m_bean->soapCore()->host() : QString();
    appLog().debug(address);

    QProcess ping;
    // In the Windows syntax, -n 1 sends a single echo request and -w 1 sets the reply timeout to
    // one millisecond.
    ping.start(QStringLiteral("ping"),
               {QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-w"), QStringLiteral("1"), address},
               QIODevice::ReadWrite);
    bool reachable = false;
    if (!ping.waitForFinished(TimeScale::ms(kPingLimitMs))) {
        // Not started, or still running at the limit: no answer.
        appLog().debug(QStringLiteral("ping did not finish [%1], counted as unreachable").arg(ping.errorString()));
        // A process that never started is already NotRunning and needs no kill. After a kill, the
        // second wait lets the process end before the QProcess is destroyed.
        if (ping.state() != QProcess::NotRunning) {
            ping.kill();
            ping.waitForFinished(TimeScale::ms(kPingReapMs));
        }
    } else {
        appLog().debug(QStringLiteral("ExitStatus = %1").arg(ping.exitCode()));
        // The exit code means something only after a normal exit, so a crashed ping must not pass
        // on its code alone.
        reachable = ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
    }
    return reachable;
}

// The router answers again: its link time starts anew.
void Plovane::closePromptPage()
{
    // The clock restarts before the recalculation, so the minutes shown come from m_uptimeBase
    // alone and not from the time the prompt was open.
    m_linkClock.start();
    changeUptimeTimer();
    closePage();
    m_promptShown = false;
}

// Sends no ping: going to sleep is itself taken as losing the link.
void Plovane::onSleepNetworkConnectionChanged()
{
    // Moves the whole minutes into the base and restarts the clock, ahead of the guards so that it
    // happens on every call. The remainder is dropped: 150000 ms adds 2 minutes.
    m_uptimeBase += int(restartMs(m_linkClock) / kMinuteMs);
    if (m_routerMac.isEmpty()) {
        appLog().debug(QStringLiteral("onSleepNetworkConnectionChanged but m_routerMac.isEmpty()"));
        return;
    }
    if (m_promptShown)
        return;
    if (m_popup) {
        appLog().debug(QStringLiteral("onSleepNetworkConnectionChanged blocked or already shown"));
        return;
    }
    appLog().debug(QStringLiteral("onSleepNetworkConnectionChanged popup prompt page"));
    m_promptShown = true;
    m_checksEnabled = false;
    navigateTo(QString::fromLatin1(kPromptPage), QVariantMap());
}

void Plovane::onWakeUpNetworkConnectionChanged()
{
    if (m_routerMac.isEmpty()) {
        appLog().debug(QStringLiteral("onWakeUpNetworkConnectionChanged but m_routerMac.isEmpty()"));
    } else if (m_promptShown) {
        appLog().debug(QStringLiteral("onWakeUpNetworkConnectionChanged close prompt page"));
        closePromptPage();
    } else if (m_popup) {
        appLog().debug(QStringLiteral("onWakeUpNetworkConnectionChanged blocked or already shown"));
    }
    // The check that closePage queued falls into this grace.
    m_checksEnabled = true;
    // Reached from every branch above, so a wake always turns the checks back on and begins a new
    // grace, even with no prompt to close.
    m_wakeGrace = true;
    m_wakeClock.start();
}

void Plovane::beginUserMode()
{
    // The unique connection keeps a repeated call from making each timeout run the slot twice.
    connect(&m_uptimeTimer, SIGNAL(timeout()), this, SLOT(changeUptimeTimer()), Qt::UniqueConnection);
    m_linkClock.start();
    m_wakeClock.start();
    m_uptimeTimer.start(TimeScale::ms(kUptimeTickMs));
    checkForUpdate();
}

void Plovane::changeUptimeTimer()
{
    // Only whole minutes count: a base of 5 and 119999 ms on the clock give 6.
    setUptimeMinutes(m_uptimeBase + int(elapsedMs(m_linkClock) / kMinuteMs));
}

void Plovane::setUptimeMinutes(int minutes)
{
    // The timer ticks far more often than the minute changes; this keeps the signal to real
    // changes.
    if (minutes == m_uptimeMinutes)
        return;
    m_uptimeMinutes = minutes;
    emit uptimeMinutesChanged();
}

// m_uptimeOp doubles as the busy mark: while a query is pending, further calls do nothing.
void Plovane::queryUptime()
{
    if (m_uptimeOp || !m_bean || !m_bean->soapCore())
        return;
    m_uptimeOp = m_bean->soapCore()->invoke(QStringLiteral("DeviceInfo"), QStringLiteral("GetSysUpTime"));
    if (m_uptimeOp)
        connect(m_uptimeOp, SIGNAL(finished()), this, SLOT(onUpdateUptimeFinished()));
}

void Plovane::onUpdateUptimeFinished()
{
    AsyncOp *op = m_uptimeOp;
    // Cleared before any early return, so that a failed answer cannot block the next queryUptime.
    m_uptimeOp = nullptr;
    if (!op)
        return;
    // Deferred because this slot runs from the operation's own finished signal, and its values are
    // still read below.
    op->deleteLater();
    bool codeOk = false;
    const int code = op->value("responseCode").toString().toInt(&codeOk);
    if (op->status() != 0 || !codeOk || code != 0)
        return;
    const QString upTime =
        op->value("response").toMap().value(QStringLiteral("SysUpTime")).toString().trimmed();
    if (upTime.size() < 8)
        return;
    // The last eight characters are read as hours, minutes and seconds, and the text before them
    // is searched for days. "3 days, 04:05:06" gives 3 * 1440 + 4 * 60 + 5 = 4565; the seconds
    // must parse but are not counted.
    const QStringList hms = upTime.right(8).split(QLatin1Char(':'));
    if (hms.size() != 3)
        return;
    int clock[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        clock[i] = hms.at(i).toInt(&ok);
        if (!ok)
            return;
    }
    qint64 days = 0;
    static const QRegularExpression dayPattern(QStringLiteral("(\\d+)\\s*day"));
    const QRegularExpressionMatch match = dayPattern.match(upTime.left(upTime.size() - 8));
    if (match.hasMatch()) {
        bool ok = false;
        days = match.captured(1).toLongLong(&ok);
        if (!ok)
            return;
    }
    // The router's text: a count beyond what the link time holds is ignored.
    if (days > std::numeric_limits<int>::max())
        return;
    // With days already held to the int range, the product stays near 3.1e12 at most and cannot
    // overflow 64 bits.
    const qint64 minutes = days * 1440 + qint64(clock[0]) * 60 + clock[1];
    if (minutes < 0 || minutes > std::numeric_limits<int>::max())
        return;
    m_routerUptimeMinutes = int(minutes);
    setUptimeMinutes(int(minutes));
}

// Gives null without a bean or SOAP core, so callers must check; otherwise each call starts a new
// request in a new wrapper.
TimeLimitedOp *Plovane::getDeviceInfo(int msec)
{
    if (!m_bean || !m_bean->soapCore())
        return nullptr;
    return new TimeLimitedOp(m_bean->soapCore()->invoke(QStringLiteral("DeviceInfo"), QStringLiteral("GetInfo")),
                             msec);
}
