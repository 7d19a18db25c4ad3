#pragma once

#include "base/Logger.h"

// The one tag of the service container and the router operations.
const LogTag &beanLog();
