// The one registration table of the pages that can be shown. The registrars
// below run in the order they are written, so this order is the registry's
// (and the developer menu's) whatever the link order of the page objects.
//
// To add a page class: include its header and add one PAGE(...) row at its
// place in the order.
#include "pages/PageRegistrar.h"
#include "pages/PageShared.h"
#include "pages/UIMainFrame.h"
#include "pages/UITestMain.h"
#include "pages/UIAppWait.h"
#include "pages/UIAppMessage.h"
#include "pages/UINewRouterConfirm.h"
#include "pages/UIPurchaseInfo.h"
#include "pages/UIRouterSetupWelcome.h"
#include "pages/UIWlanMultipleRouterSelect.h"
#include "pages/UICallHelp.h"
#include "pages/UIRouterDetect.h"
#include "pages/UIRouterDetectResult.h"
#include "pages/UIInstallConfirm.h"
#include "pages/UIDisconnectPrompt.h"
#include "pages/UIRouterSetupDetect.h"
#include "pages/UIRouterPowerGuide1.h"
#include "pages/UIRouterPowerGuide2.h"
#include "pages/UIWlanRadioGuide.h"
#include "pages/UILanSetupConnectPC.h"
#include "pages/UIWlanServiceGuide.h"
#include "pages/UIRouterWanGuide1.h"
#include "pages/UIRouterWanGuide2.h"
#include "pages/UIRouterWanDetect.h"
#include "pages/UIWlanSetupGuide.h"
#include "pages/UIRouterWlanSecurity.h"
#include "pages/UIRouterWlanSave.h"
#include "pages/UIRouterSetupComplete.h"
#include "pages/UIWanSelect.h"
#include "pages/UIWanStatic.h"
#include "pages/UIWanDial.h"
#include "pages/UIWanSave.h"
#include "pages/UIWlanInvalidPassword.h"

#define PAGE(Class) const PageRegistrar<Class> registrar##Class(#Class);

namespace {
// The log tag exists before any page and goes after them at exit.
[[maybe_unused]] const LogTag &s_pagesTag = pagesLog();

// UIMainFrame first, then:
// UIAppWait, UIAppMessage, UITestMain, UINewRouterConfirm, UIPurchaseInfo,
// UIRouterSetupWelcome, UIRouterSetupDetect, UIRouterPowerGuide1,
// UIRouterPowerGuide2, UIWlanRadioGuide, UILanSetupConnectPC,
// UIWlanServiceGuide, UIWlanMultipleRouterSelect, UICallHelp, UIRouterDetect,
// UIRouterDetectResult, UIRouterWanGuide1, UIRouterWanGuide2,
// UIRouterWanDetect, UIWlanSetupGuide, UIRouterWlanSecurity, UIRouterWlanSave,
// UIRouterSetupComplete, UIWanSelect, UIWanStatic, UIWanDial, UIWanSave,
// UIWlanInvalidPassword, UIInstallConfirm, UIDisconnectPrompt (last).
// UILanSetupConnectRouter and UILanSetupPowerOn are never registered.

PAGE(UIMainFrame)
PAGE(UIAppWait)
PAGE(UIAppMessage)
PAGE(UITestMain)
PAGE(UINewRouterConfirm)
PAGE(UIPurchaseInfo)
PAGE(UIRouterSetupWelcome)
PAGE(UIRouterSetupDetect)
PAGE(UIRouterPowerGuide1)
PAGE(UIRouterPowerGuide2)
PAGE(UIWlanRadioGuide)
PAGE(UILanSetupConnectPC)
PAGE(UIWlanServiceGuide)
PAGE(UIWlanMultipleRouterSelect)
PAGE(UICallHelp)
PAGE(UIRouterDetect)
PAGE(UIRouterDetectResult)
PAGE(UIRouterWanGuide1)
PAGE(UIRouterWanGuide2)
PAGE(UIRouterWanDetect)
PAGE(UIWlanSetupGuide)
PAGE(UIRouterWlanSecurity)
PAGE(UIRouterWlanSave)
PAGE(UIRouterSetupComplete)
PAGE(UIWanSelect)
PAGE(UIWanStatic)
PAGE(UIWanDial)
PAGE(UIWanSave)
PAGE(UIWlanInvalidPassword)
PAGE(UIInstallConfirm)
PAGE(UIDisconnectPrompt)

} // namespace

#undef PAGE
