#pragma once

#include "app/AppPage.h"

// The wait page: its form text and the loading animation are the whole page.
class UIAppWait : public AppPage
{
    Q_OBJECT
};
