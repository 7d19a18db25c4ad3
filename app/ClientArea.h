#pragma once

#include <QPointer>
#include <QWidget>

class AppPage;
class QStackedLayout;
class QVBoxLayout;

// The main window's central widget: the main page below, at most one
// centred popup page above it.
class ClientArea : public QWidget
{
    Q_OBJECT
public:
    ClientArea();

    void setMainPage(AppPage *page);
    void setPopup(AppPage *page);
    AppPage *mainPage() const;
    AppPage *popup() const;

private:
    QPointer<QStackedLayout> m_layers;
    QPointer<QVBoxLayout> m_mainLayout;
    QPointer<QStackedLayout> m_popupLayout;
    QPointer<AppPage> m_mainPage;
    QPointer<AppPage> m_popup;
};
