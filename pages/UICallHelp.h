#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

// The wizard's end when it cannot go on: call for help, then reset and quit.
class UICallHelp : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onRetranslate() override;

private slots:
    void onQuitButtonClicked();

private:
    QPointer<QLabel> m_promptLabel;
    QPointer<QAbstractButton> m_quitButton;
    bool m_secondStage = false;
};
