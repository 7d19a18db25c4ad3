#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>

class AppWaiter;
class ClientArea;
struct MSG;

// The one top-level window: drags itself while frameless, reports
// minimising, hands native messages to the platform and refuses to close
// during a modal wait.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow();

    ClientArea *clientArea() const;
    void setWaiter(AppWaiter *waiter);
    void clearWaiter();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    virtual bool winEvent(MSG *message, long *result);
    void changeEvent(QEvent *event) override;
    // Native messages of the window, as the platform hands them to Qt.
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<AppWaiter> m_waiter;
    QPointer<ClientArea> m_clientArea;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
