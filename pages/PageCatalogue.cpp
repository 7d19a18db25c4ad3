// The one registration table of the pages that can be shown. The registrars
// below run in the order they are written, so this order is the registry's
// (and the developer menu's) whatever the link order of the page objects.
//
// To add a page class: include its header and add one PAGE(...) row at its
// place in the order.
#include "PageRegistrar.h"
#include "PageShared.h"
#include "UIMainFrame.h"
#include "UITestMain.h"
#include "UIAppWait.h"
#include "UIAppMessage.h"
#include "UINewRouterConfirm.h"
#include "UIPurchaseInfo.h"
#include "UIRouterSetupWelcome.h"
#include "UIWlanMultipleRouterSelect.h"
#include "UICallHelp.h"
#include "UIRouterDetect.h"
#include "UIRouterDetectResult.h"
#include "UIInstallConfirm.h"
#include "UIDisconnectPrompt.h"
#include "UIRouterSetupDetect.h"
#include "UIRouterPowerGuide1.h"
#include "UIRouterPowerGuide2.h"
#include "UIWlanRadioGuide.h"
#include "UILanSetupConnectPC.h"
#include "UIWlanServiceGuide.h"
#include "UIRouterWanGuide1.h"
#include "UIRouterWanGuide2.h"
#include "UIRouterWanDetect.h"
#include "UIWlanSetupGuide.h"
#include "UIRouterWlanSecurity.h"
#include "UIRouterWlanSave.h"
#include "UIRouterSetupComplete.h"
#include "UIWanSelect.h"
#include "UIWanStatic.h"
#include "UIWanDial.h"
#include "UIWanSave.h"
#include "UIWlanInvalidPassword.h"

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
