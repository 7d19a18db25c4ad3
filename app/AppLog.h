#pragma once

#include <Logger.h>

// The tag of the application object.
const LogTag &appLog();
