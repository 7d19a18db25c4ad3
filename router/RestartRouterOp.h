#pragma once

#include "router/RouterOp.h"

// Makes the router restart: a configuration session opened and closed with
// the status "RebootRequired".
class RestartRouterOp : public RouterOp
{
    Q_OBJECT
public:
    explicit RestartRouterOp(BeanImpl *owner);

    void start();

private slots:
    void onConfigStarted();
    void onConfigFinished();
};
