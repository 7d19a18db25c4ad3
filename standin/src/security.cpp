// Security descriptors for named objects: well-known SIDs, access lists and
// descriptors in the caller's buffers, in their binary form, and the access
// list that a named object takes over from them.
#include "standin/src/security.h"

#include "standin/synch.h"

#include <cstring>

namespace standin {

namespace {

// Builds and reads Windows security structures in their packed binary form. A caller makes a SID,
// initialises an access list, appends entries to it and attaches it to a descriptor. aclOf later
// walks from the descriptor to those entries and turns each usable one into a mask and a SID text.
// The descriptor holds just a pointer to the list, so the caller's buffers must stay alive until
// aclOf has read them. Packed fields after a header are copied with memcpy, as they may be
// unaligned.
struct SidHeader
{
    BYTE Revision;
    BYTE SubAuthorityCount;
    BYTE IdentifierAuthority[6];
};

// Four bytes in front of each entry. AceSize counts the whole entry, header included, and so leads
// to the next one.
struct AceHeader
{
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

constexpr WORD SE_DACL_PRESENT = 0x0004;

bool sidValid(const void *sid)
{
    if (!sid)
        return false;
    const auto *h = static_cast<const SidHeader *>(sid);
    return h->Revision == 1 && h->SubAuthorityCount <= 15;
}

// Eight bytes of header plus four for each subauthority: 12 for S-1-5-11 and 16 for S-1-5-32-544.
// The SID must have passed sidValid.
DWORD sidLength(const void *sid)
{
    return DWORD(sizeof(SidHeader) + 4u * static_cast<const SidHeader *>(sid)->SubAuthorityCount);
}

// The authority is stored with its highest byte first, hence the shifting, while the
// subauthorities are in the machine's own byte order. Bytes 0 0 0 0 0 5 followed by 32 and 544
// give S-1-5-32-544.
QString sidText(const void *sid)
{
    const auto *h = static_cast<const SidHeader *>(sid);
    quint64 authority = 0;
    for (int i = 0; i < 6; ++i)
        authority = (authority << 8) | h->IdentifierAuthority[i];
    QString text = QStringLiteral("S-1-%1").arg(authority);
    const BYTE *subs = static_cast<const BYTE *>(sid) + sizeof(SidHeader);
    for (int i = 0; i < h->SubAuthorityCount; ++i) {
        DWORD v;
        std::memcpy(&v, subs + 4 * i, 4);
        text += QStringLiteral("-%1").arg(v);
    }
    return text;
}

} // namespace

AclSpec aclOf(const SECURITY_ATTRIBUTES *attributes)
{
    AclSpec acl;
    if (!attributes || !attributes->lpSecurityDescriptor)
        return acl;
    const auto *sd = static_cast<const SECURITY_DESCRIPTOR *>(attributes->lpSecurityDescriptor);
    if (!(sd->Control & SE_DACL_PRESENT) || !sd->Dacl)
        return acl; // a null access list grants everybody everything
    // Set even when the list has no entries, which keeps an empty list distinct from an absent
    // one.
    acl.present = true;
    const BYTE *p = reinterpret_cast<const BYTE *>(sd->Dacl) + sizeof(ACL);
    const BYTE *end = reinterpret_cast<const BYTE *>(sd->Dacl) + sd->Dacl->AclSize;
    for (int i = 0; i < sd->Dacl->AceCount && p + sizeof(AceHeader) + 4 <= end; ++i) {
        AceHeader h;
        std::memcpy(&h, p, sizeof(h));
        // An entry must hold its header and mask and end within the list. Without the lower limit,
        // a size of 0 would keep the walk on the same entry.
        if (h.AceSize < sizeof(AceHeader) + 4 || p + h.AceSize > end)
            break;
        DWORD mask;
        std::memcpy(&mask, p + sizeof(AceHeader), 4);
        const BYTE *sid = p + sizeof(AceHeader) + 4;
        // Type 0 is access-allowed. Other entries are stepped over by their size and the walk goes
        // on.
        if (h.AceType == 0 && sidValid(sid))
            acl.aces.append(qMakePair(uint32_t(mask), sidText(sid)));
        p += h.AceSize;
    }
    return acl;
}

} // namespace standin

using namespace standin;

extern "C" {

// Writes one of four known SIDs. A caller may first pass a size of 0, take the needed size from
// the failed call, and then call again with a buffer that fits.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID, PSID sid, DWORD *size)
{
    // Authority 5 with one subauthority is the common case; the cases below change what differs.
    BYTE authority = 5;
    DWORD subs[2] = {0, 0};
    BYTE count = 1;
    switch (type) {
    case WinWorldSid:
        authority = 1;
        subs[0] = 0;
        break;
    case WinAuthenticatedUserSid:
        subs[0] = 11;
        break;
    case WinLocalSystemSid:
        subs[0] = 18;
        break;
    case WinBuiltinAdministratorsSid:
        subs[0] = 32;
        subs[1] = 544;
        count = 2;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD needed = DWORD(sizeof(SidHeader) + 4u * count);
    if (!size || *size < needed || !sid) {
        if (size)
            *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    SidHeader h = {1, count, {0, 0, 0, 0, 0, authority}};
    std::memcpy(sid, &h, sizeof(h));
    std::memcpy(static_cast<BYTE *>(sid) + sizeof(h), subs, 4u * count);
    *size = needed;
    return TRUE;
}

// Returns 0 for a null or malformed SID and leaves the last error alone.
DWORD WINAPI GetLengthSid(PSID sid)
{
    return sidValid(sid) ? sidLength(sid) : 0;
}

BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision)
{
    // The upper limit is there because AclSize is a 16-bit field.
    if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(acl, 0, sizeof(ACL));
    acl->AclRevision = BYTE(revision);
    acl->AclSize = WORD(length);
    return TRUE;
}

// Appends one entry behind the existing ones. AclSize is the capacity that InitializeAcl recorded,
// so it stays the same while AceCount grows.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD accessMask, PSID sid)
{
    if (!acl || revision != ACL_REVISION || !sidValid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Find the end of the entries already there.
    BYTE *p = reinterpret_cast<BYTE *>(acl) + sizeof(ACL);
    BYTE *end = reinterpret_cast<BYTE *>(acl) + acl->AclSize;
    for (int i = 0; i < acl->AceCount; ++i) {
        AceHeader h;
        std::memcpy(&h, p, sizeof(h));
        p += h.AceSize;
    }
    const DWORD sidLen = sidLength(sid);
    // For S-1-5-11 this is 4 bytes of header, 4 of mask and 12 of SID: 20 in all.
    const DWORD aceSize = DWORD(sizeof(AceHeader) + 4 + sidLen);
    if (p + aceSize > end) {
        SetLastError(1344); // ERROR_ALLOTTED_SPACE_EXCEEDED
        return FALSE;
    }
    const AceHeader h = {0, 0, WORD(aceSize)};
    std::memcpy(p, &h, sizeof(h));
    std::memcpy(p + sizeof(h), &accessMask, 4);
    std::memcpy(p + sizeof(h) + 4, sid, sidLen);
    ++acl->AceCount;
    return TRUE;
}

// Zeroing leaves the present flag clear, so until a list is attached aclOf reports none.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR *>(descriptor)->Revision = BYTE(revision);
    return TRUE;
}

// Keeps the caller's pointer and copies nothing. A null list with daclPresent set raises the flag,
// yet aclOf still treats it as no list.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                                      BOOL)
{
    auto *sd = static_cast<SECURITY_DESCRIPTOR *>(descriptor);
    if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (daclPresent) {
        sd->Control |= SE_DACL_PRESENT;
        sd->Dacl = dacl;
    } else {
        sd->Control &= WORD(~SE_DACL_PRESENT);
        sd->Dacl = nullptr;
    }
    return TRUE;
}

} // extern "C"
