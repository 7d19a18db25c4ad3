// Actions of the trust provider.
#pragma once

#include <wintrust.h>

// The generic verification action {00AAC56B-CD44-11d0-8CC2-00C04FC295EE}.
#define WINTRUST_ACTION_GENERIC_VERIFY_V2                                                          \
    {                                                                                              \
        0x00AAC56B, 0xCD44, 0x11d0, { 0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE }             \
    }
