// The application object of tests that count, instead of run, the calls
// other objects make of a few of its slots: they reach those slots by name
// (a queued invocation or a connection), and a name is looked up in the
// most derived class first, so the slots of the same names here take them.
// Which of them count is the harness's Parts::standIns; the others run.
#pragma once

#include "app/Plovane.h"

class SlotCountingApp : public Plovane
{
    Q_OBJECT

public:
    using Plovane::Plovane;

public slots:
    void onMainWindowMinimized();
    void onAppInstanceActivated();
    void onQuitNow();
    void onNetworkConnectionChanged();
};
