#pragma once

#include "base/Logger.h"

// The one tag of the platform services.
const LogTag &systemLog();
