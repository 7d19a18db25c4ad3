#pragma once

#include "app/AppPage.h"

// The end page for a user without a router yet: a link to the web site and Quit.
class UIPurchaseInfo : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
};
