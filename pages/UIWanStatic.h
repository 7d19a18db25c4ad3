/*
 * Declares the form page, which holds on to its input fields from loading until Next is clicked.
 */
#pragma once

#include "app/AppPage.h"

#include <QLineEdit>
#include <QPointer>

// The static internet address form.
class UIWanStatic : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;

private slots:
    void onNextButtonClicked();

private:
    // These turn null by themselves when the edit is deleted.
    QPointer<QLineEdit> m_ipEdit;
    QPointer<QLineEdit> m_maskEdit;
    QPointer<QLineEdit> m_gatewayEdit;
    QPointer<QLineEdit> m_dns1Edit;
    QPointer<QLineEdit> m_dns2Edit;
};
