// Access lists of named objects, as the caller's security descriptor gives
// them.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

struct SECURITY_ATTRIBUTES;

namespace standin {

struct AclSpec
{
    bool present = false;
    // Access-allowed entries: mask and SID text ("S-1-5-11").
    QList<QPair<uint32_t, QString>> aces;
};

// A missing descriptor or access list is no list at all (everything to
// everybody); entries of other types than access-allowed are skipped.
AclSpec aclOf(const SECURITY_ATTRIBUTES *attributes);

} // namespace standin
