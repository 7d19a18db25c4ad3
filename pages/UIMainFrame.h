#pragma once

#include "app/AppPage.h"

#include <QList>
#include <QPointer>
#include <QString>

class AsyncOp;
class QPushButton;
class QStackedWidget;

// The main page: router state, password forms and the application's own
// switches, drawn by the look helper's painters.
class UIMainFrame : public AppPage
{
    Q_OBJECT
public:
    UIMainFrame() = default;

    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void onRetranslate() override;

signals:
    void closeButtonClicked();
    void questionButtonClicked();

protected slots:
    void slot_butClicked();
    void slot_OpReturned();

private slots:
    void updateData();

private:
    void changePasswords();
    void clearPasswordEdits();
    void loadSettings();
    void saveSettings();
    QList<QPushButton *> switchButtons() const;
    void openConsole(const QString &path);

    QStackedWidget *m_stackedWidget = nullptr;
    QPointer<AsyncOp> m_op;
    QString m_newWifiPassword;
};
