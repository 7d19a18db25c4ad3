#include "UIAppWait.h"
