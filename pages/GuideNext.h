#pragma once

#include "app/AppService.h"

#include <QVariantMap>

// The radio and service guides go back to the page their opener named,
// with the parameters it gave for that page; without a name Next does nothing.
inline void goOnByParams(AppService *service, const QVariantMap &params)
{
    const QString name = params.value(QStringLiteral("nextPageName")).toString();
    if (name.isEmpty())
        return;
    const QString key = QStringLiteral("nextPageParams");
    if (params.contains(key))
        service->navigateTo(name, params.value(key).toMap());
    else
        service->navigateTo(name);
}
