// Starting the WLAN service through a second instance.
#include "System.h"
#include "SystemImpl.h"

AsyncOp *System::startWlanService()
{
    return m_impl->startWlanService();
}

// Not built yet: no child mode, no service start.
bool SystemImpl::handleCommandLine(int *)
{
    return false;
}

AsyncOp *SystemImpl::startWlanService()
{
    return nullptr;
}
