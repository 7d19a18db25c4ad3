// Single instance, power messages and the quit watchdog.
#include "QuitDog.h"
#include "System.h"
#include "SystemImpl.h"

void System::startQuitDog()
{
    m_impl->startQuitDog();
}

void System::stopQuitDog()
{
    m_impl->stopQuitDog();
}

void System::broadcastQuitEvent()
{
    m_impl->broadcastQuitEvent();
}

bool System::winEvent(MSG *message, long *result)
{
    return m_impl->winEvent(message, result);
}

void System::markInstanceWindow(QWidget *window)
{
    m_impl->markInstanceWindow(window);
}

bool System::activatePreviousInstance(QWidget *window)
{
    return m_impl->activatePreviousInstance(window);
}

// Not built yet: no watchdog, no instance mark, no other instance found.
void SystemImpl::startQuitDog() {}

void SystemImpl::stopQuitDog()
{
    delete m_quitDog;
    m_quitDog = nullptr;
}

void SystemImpl::broadcastQuitEvent() {}

bool SystemImpl::winEvent(MSG *, long *)
{
    return false;
}

void SystemImpl::markInstanceWindow(QWidget *) {}

bool SystemImpl::activatePreviousInstance(QWidget *)
{
    return true;
}
