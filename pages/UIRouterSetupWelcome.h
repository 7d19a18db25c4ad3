#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QPointer>

// The wizard's first page: how to connect the router, then Next.
class UIRouterSetupWelcome : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void onNextButtonClicked();
    void onBackButtonClicked();

private:
    QPointer<QAbstractButton> m_backButton;
};
