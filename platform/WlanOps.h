#pragma once

#include "platform/WlanLib.h"

#include <QString>

#include <windows.h>
#include <wlanapi.h>

class AsyncOp;
class SystemImpl;

// The frame every WLAN worker runs in: its own client handle, the first
// interface, abort checks between steps, one error mapping, and everything
// the API handed out given back on every way out.
namespace WlanOps {

// 1062: service not running; 0x80342002: radio off; anything else: failed.
int mapError(DWORD code);

// A block the API handed out, given back with WlanFreeMemory.
template <typename T>
class Memory
{
public:
    explicit Memory(const WlanLib &lib) : m_lib(lib) {}
    ~Memory() { reset(); }
    T **out()
    {
        reset();
        return &m_data;
    }
    PVOID *outVoid() { return reinterpret_cast<PVOID *>(out()); }
    T *get() const { return m_data; }
    T *operator->() const { return m_data; }
    void reset()
    {
        if (m_data)
            m_lib.WlanFreeMemory(m_data);
        m_data = nullptr;
    }

private:
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;
    const WlanLib &m_lib;
    T *m_data = nullptr;
};

class Frame
{
public:
    Frame(const SystemImpl *owner, const AsyncOp *op);
    // Frees the interface list, then closes the handle (which also ends any
    // notification registration of it). Blocks of the operation's own steps
    // are declared after the frame and so are freed before.
    ~Frame();
    // The common steps up to the operation's own; false with *status set
    // when the worker is to return.
    bool open(int *status);

    const WlanLib &lib() const { return *m_lib; }
    HANDLE handle() const { return m_handle; }
    const GUID *interfaceGuid() const;
    bool isVistaOrLater() const;
    // The interface's current connection into *attr; the API's return code.
    DWORD currentConnection(Memory<WLAN_CONNECTION_ATTRIBUTES> *attr) const;

private:
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    const SystemImpl *m_owner;
    const AsyncOp *m_op;
    const WlanLib *m_lib;
    HANDLE m_handle = nullptr;
    Memory<WLAN_INTERFACE_INFO_LIST> m_interfaces;
};

// The name of the profile made for an SSID: the SSID itself, unless it holds
// what a profile's XML name cannot (bytes that are not UTF-8, controls other
// than TAB, LF and CR); then its escaped log form, stable and readable. A
// name already of that form maps to itself.
QString profileName(const QString &ssid);

// The WLAN profile document for an SSID: secured with the key when one is
// given (64 hexadecimal digits as the network key, anything else as a
// passphrase), open otherwise; the profile is named after the SSID
// (profileName) and its hex element holds the SSID's exact bytes.
QString profileXml(const QString &ssid, const QString &passphrase);

// 12 upper-case hexadecimal digits.
QString macText(const UCHAR *bssid);

} // namespace WlanOps
