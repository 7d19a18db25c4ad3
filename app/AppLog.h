#pragma once

#include "base/Logger.h"

// The tag of the application object.
const LogTag &appLog();
