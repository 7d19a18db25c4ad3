// Network queries and launches.
#include "platform/HttpGetOp.h"
#include "platform/PerfDataParser.h"
#include "platform/System.h"
#include "platform/SystemImpl.h"
#include "platform/SystemLog.h"
#include "platform/TrafficSnapshot.h"

#include <QDir>
#include <QWidget>

#include <windows.h>
#include <iphlpapi.h>
#include <winperf.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

namespace {

// A fixed size: when the adapter records need more, GetAdaptersInfo fails and the gateway list
// comes back empty.
constexpr ULONG kAdapterBufferSize = 25600;
// Performance data grows by doubling; past this the answer is not believed.
constexpr DWORD kPerfDataLimit = 64u * 1024u * 1024u;

// The length is limited to the array, so text without a terminator is not read past its end.
QString addressText(const IP_ADDRESS_STRING &s)
{
    return QString::fromLatin1(s.String, int(strnlen(s.String, sizeof(s.String))));
}

} // namespace

AsyncOp *System::httpGet(const QString &url)
{
    return m_impl->httpGet(url);
}

QStringList System::queryGatewayList()
{
    return m_impl->queryGatewayList();
}

void System::trafficSnapshot(TrafficSnapshot &out)
{
    m_impl->trafficSnapshot(out);
}

void System::runUpdateSetup(QWidget *parent, const QString &path)
{
    m_impl->runUpdateSetup(parent, path);
}

bool System::isMacInArpTable(const QString &hexMac)
{
    return m_impl->isMacInArpTable(hexMac);
}

// Asks whether the Administrators group is enabled in the caller's token, so an administrator with
// a token reduced by UAC counts as no member until elevated. A failed call counts as no member
// too.
bool SystemImpl::isAdministrator(bool log)
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID adminGroup = nullptr;
    BOOL member = FALSE;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &adminGroup)) {
        if (log)
            systemLog().debug(
                QStringLiteral("runUpdateSetup AllocateAndInitializeSid not ok %1").arg(GetLastError()));
        return false;
    }
    if (log)
        systemLog().debug(QStringLiteral("runUpdateSetup AllocateAndInitializeSid ok"));
    if (CheckTokenMembership(nullptr, adminGroup, &member)) {
        if (log)
            systemLog().debug(QStringLiteral("runUpdateSetup CheckTokenMembership ok admin=%1").arg(member ? 1 : 0));
    } else {
        member = FALSE;
        if (log)
            systemLog().debug(QStringLiteral("runUpdateSetup CheckTokenMembership not ok, assume admin=FALSE"));
    }
    FreeSid(adminGroup);
    return member != FALSE;
}

AsyncOp *SystemImpl::httpGet(const QString &url)
{
    auto *op = new HttpGetOp(this, url);
    op->start();
    return op;
}

QStringList SystemImpl::queryGatewayList()
{
    QStringList list;
    HMODULE lib = LoadLibraryW(u"iphlpapi");
    if (!lib)
        lib = LoadLibraryW(u"iphlpapi");
    if (!lib) {
        systemLog().debug(QStringLiteral("iphlpapi not available! err=%1").arg(GetLastError()));
        return list;
    }
    auto getAdaptersInfo = reinterpret_cast<GetAdaptersInfoFn>(GetProcAddress(lib, "GetAdaptersInfo"));
    if (!getAdaptersInfo) {
        systemLog().debug(QStringLiteral("iphlpapi [GetAdaptersInfo] not available! err=%1").arg(GetLastError()));
        return list;
    }
    // Zeroed and aligned for the adapter records.
    std::vector<quint64> buffer(kAdapterBufferSize / sizeof(quint64), 0);
    ULONG size = kAdapterBufferSize;
    auto *first = reinterpret_cast<IP_ADAPTER_INFO *>(buffer.data());
    const DWORD rc = getAdaptersInfo(first, &size);
    if (rc != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("GetAdaptersInfo failed, err=%1").arg(rc));
        return list;
    }
    systemLog().debug(QStringLiteral("All gateway list:"));
    const auto *begin = reinterpret_cast<const unsigned char *>(buffer.data());
    const auto *end = begin + kAdapterBufferSize;
    for (const IP_ADAPTER_INFO *a = first; a; a = a->Next) {
        // The chain lives in the buffer; a link out of it ends the walk.
        const auto *p = reinterpret_cast<const unsigned char *>(a);
        // The whole record must fit, not just its first byte, before a field is read.
        if (p < begin || p + sizeof(IP_ADAPTER_INFO) > end)
            break;
        // Only the first gateway and the first address of an adapter are looked at. The all-zero
        // text in either means that it has none, and the adapter is skipped. Two adapters behind
        // the same gateway list it twice.
        const QString gateway = addressText(a->GatewayList.IpAddress);
        const QString address = addressText(a->IpAddressList.IpAddress);
        if (gateway == QLatin1String("0.0.0.0") || address == QLatin1String("0.0.0.0"))
            continue;
        const QString name = QString::fromLatin1(a->AdapterName, int(strnlen(a->AdapterName, sizeof(a->AdapterName))));
        const QString description =
            QString::fromLocal8Bit(a->Description, int(strnlen(a->Description, sizeof(a->Description))));
        systemLog().debug(QStringLiteral("\t[%1] [%2] [%3]").arg(name, description, gateway));
        list.append(gateway);
    }
    return list;
}

void SystemImpl::trafficSnapshot(TrafficSnapshot &out)
{
    // Cleared first, so that each early return below leaves an empty list and not the previous
    // reading.
    out.interfaces.clear();
    DWORD capacity = 4096;
    std::vector<quint64> buffer;
    DWORD size = 0;
    for (;;) {
        buffer.assign(capacity / sizeof(quint64), 0);
        // The call overwrites size, so it is set anew for each try.
        size = capacity;
        const LONG rc = RegQueryValueExW(HKEY_PERFORMANCE_DATA, u"510", nullptr, nullptr,
                                         reinterpret_cast<LPBYTE>(buffer.data()), &size);
        if (rc == LONG(ERROR_MORE_DATA)) {
            if (capacity >= kPerfDataLimit)
                return;
            // With HKEY_PERFORMANCE_DATA the needed size is not reported, so the capacity is
            // doubled: 4096, 8192 and so on, reaching 67108864 after 14 steps. If that is still
            // too small, the query is given up.
            capacity *= 2;
            continue;
        }
        if (rc != LONG(ERROR_SUCCESS))
            return;
        break;
    }
    // The smaller of the two sizes keeps the parser within the buffer whatever the query reported.
    parseNetworkPerfData(reinterpret_cast<const unsigned char *>(buffer.data()), qMin<quint64>(size, capacity),
                         out);
}

// Launches the setup and returns without waiting for it. A failure, such as a declined elevation
// prompt, is only logged.
void SystemImpl::runUpdateSetup(QWidget *parent, const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    systemLog().debug(QStringLiteral("runUpdateSetup navivePath: %1").arg(nativePath));
    // Tests the current token instead of m_needsElevation, which is true from version 6 on even in
    // an elevated process. Such a process can start the setup with the plain verb and no prompt.
    const bool admin = isAdministrator(true);
    const std::u16string file = nativePath.toStdU16String();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_DEFAULT;
    info.hwnd = parent ? reinterpret_cast<HWND>(parent->winId()) : nullptr;
    info.lpVerb = admin ? u"open" : u"runas";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOW;
    if (ShellExecuteExW(&info))
        systemLog().debug(QStringLiteral("runUpdateSetup ShellExecuteEx ok"));
    else
        systemLog().debug(QStringLiteral("runUpdateSetup ShellExecuteEx not ok, err=%1").arg(GetLastError()));
}

// Gives false only when the table was read and no row matched. A malformed MAC or a failed query
// gives true, so true is no proof that the device was seen.
bool SystemImpl::isMacInArpTable(const QString &hexMac)
{
    // fromHex skips characters that are not hex digits, so a MAC written with colons gives the
    // same six bytes as one without.
    const QByteArray mac = QByteArray::fromHex(hexMac.toLatin1());
    if (mac.size() != 6)
        return true;
    systemLog().debug(QStringLiteral("mac length  = %1").arg(mac.size()));
    HMODULE lib = GetModuleHandleW(u"iphlpapi");
    if (!lib) {
        LoadLibraryW(u"iphlpapi");
        systemLog().debug(QStringLiteral("LoadLibraryW  iphlpapi"));
        return true;
    }
    auto getIpNetTable = reinterpret_cast<GetIpNetTableFn>(GetProcAddress(lib, "GetIpNetTable"));
    if (!getIpNetTable) {
        systemLog().debug(QStringLiteral("no pfnGetIpNetTable"));
        return true;
    }
    ULONG size = 2048;
    std::vector<quint64> buffer(size / sizeof(quint64), 0);
    DWORD rc = getIpNetTable(reinterpret_cast<PMIB_IPNETTABLE>(buffer.data()), &size, TRUE);
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
        // Rounded up to whole words: 2049 bytes need 257 words, which are 2056 bytes. There is one
        // retry; a table that has outgrown this buffer as well ends in the error branch.
        buffer.assign((size + sizeof(quint64) - 1) / sizeof(quint64), 0);
        rc = getIpNetTable(reinterpret_cast<PMIB_IPNETTABLE>(buffer.data()), &size, TRUE);
    }
    // An empty table is reported as ERROR_NO_DATA, so it ends here too.
    if (rc != ERROR_SUCCESS) {
        systemLog().debug(QStringLiteral("pNetTables Error"));
        return true;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
    const quint64 capacity = quint64(buffer.size()) * sizeof(quint64);
    DWORD count = 0;
    std::memcpy(&count, bytes, sizeof(count));
    const quint64 rowsStart = offsetof(MIB_IPNETTABLE, table);
    // The stored count is not enough on its own: each row must also end inside the buffer. With
    // 24-byte rows after a 4-byte count, 2048 bytes hold at most 85 rows.
    for (quint64 i = 0; i < count && rowsStart + (i + 1) * sizeof(MIB_IPNETROW) <= capacity; ++i) {
        MIB_IPNETROW row;
        std::memcpy(&row, bytes + rowsStart + i * sizeof(MIB_IPNETROW), sizeof(row));
        // The length is tested first, since a row may hold a hardware address that is not six
        // bytes long.
        if (row.dwPhysAddrLen == 6 && std::memcmp(row.bPhysAddr, mac.constData(), 6) == 0)
            return true;
    }
    return false;
}
