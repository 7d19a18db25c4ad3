/*
 * Each slot passes its own name to AppHarness::countCall and runs the Plovane slot only when that
 * returns false, so a call taken there has none of the base slot's effects.
 */
#include "tests/support/SlotCountingApp.h"

#include "tests/support/AppHarness.h"

void SlotCountingApp::onMainWindowMinimized()
{
    if (!AppHarness::countCall("onMainWindowMinimized"))
        Plovane::onMainWindowMinimized();
}

void SlotCountingApp::onAppInstanceActivated()
{
    if (!AppHarness::countCall("onAppInstanceActivated"))
        Plovane::onAppInstanceActivated();
}

void SlotCountingApp::onQuitNow()
{
    if (!AppHarness::countCall("onQuitNow"))
        Plovane::onQuitNow();
}

void SlotCountingApp::onNetworkConnectionChanged()
{
    if (!AppHarness::countCall("onNetworkConnectionChanged"))
        Plovane::onNetworkConnectionChanged();
}
