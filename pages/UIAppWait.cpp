#include "pages/UIAppWait.h"
