// Building pages from forms, navigation between them, and the waits.
#include "app/Plovane.h"

#include "app/AppPage.h"
#include "app/AppUILoader.h"
#include "app/AppWaiter.h"
#include "app/ClientArea.h"
#include "app/MainWindow.h"

#include "base/AsyncOp.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

namespace {
// A form property text counts as true unless it is empty, "0" or "false".
bool propertyIsTrue(const QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    return value.isValid() && value.toBool();
}
} // namespace

// The name picks both form and class: "MainFrame" reads :/ui/MainFrame.ui and loads "UIMainFrame".
// Returns null without a loader, a form or a page; otherwise the caller must place the page or
// delete it.
AppPage *Plovane::createPage(const QString &pageName, const QVariantMap &params)
{
    QFile form(QStringLiteral(":/ui/%1.ui").arg(pageName));
    if (!m_loader || !form.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;

    AppPage *page = m_loader->loadPage(QStringLiteral("UI%1").arg(pageName), &form, nullptr);
    if (!page) {
        form.close();
        return nullptr;
    }
    page->setup(this, params);

    // Listed after setup(), so widgets added there are included, while the play buttons made in
    // the loop are not.
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        auto *label = qobject_cast<QLabel *>(widget);
        if (label && widget->property("UIMovie").isValid()) {
            const QString name = widget->property("UIMovie").toString();
            auto *movie = new QMovie(QStringLiteral(":/images/%1.gif").arg(name), "gif", page);
            qDebug("movie loopCount: %d", movie->loopCount());
            label->setMovie(movie);

            auto *button = new QPushButton;
            button->setProperty("UIClass", QStringLiteral("moviePlayButton"));
            button->hide();
            button->setParent(label);
            button->resize(46, 46);
            // Centred from the label's size at this moment: a 200 by 100 label puts the button at
            // (77, 27).
            button->move((label->width() - 46) / 2, (label->height() - 46) / 2);

            connect(button, &QPushButton::clicked, page, &AppPage::onMoviePlayButtonClicked);
            connect(movie, &QMovie::finished, page, &AppPage::onMovieFinished);
            page->m_movie = movie;
            page->m_moviePlayButton = button;
            // Started only after the connections are made, so that its end cannot be missed.
            movie->start();
        }
        if (propertyIsTrue(widget, "UIHide"))
            widget->hide();
    }

    if (propertyIsTrue(page, "UIWaiting")) {
        auto *loading = new QLabel;
        auto *movie = new QMovie(QStringLiteral(":/images/loading.gif"), "gif", loading);
        loading->setMovie(movie);
        loading->setParent(page);
        loading->setGeometry(264, 164, 72, 72);
        loading->show();
        movie->start();
    }

    form.close();
    return page;
}

// With a popup open the new page does not exist yet when this returns; the queued call holds its
// own copies of the name and parameters.
void Plovane::navigateTo(const QString &pageName, const QVariantMap &params)
{
    if (m_popup) {
        // The asking popup finishes its handler first.
        QMetaObject::invokeMethod(
            this, [this, pageName, params] { navigateToSlot(pageName, params); },
            Qt::QueuedConnection);
        return;
    }
    navigateToSlot(pageName, params);
}

void Plovane::navigateToSlot(QString pageName, QVariantMap params)
{
    // Built before the old popup is closed, so a page that cannot be created leaves that popup in
    // place.
    AppPage *page = createPage(pageName, params);
    if (!page)
        return;

    if (!page->m_redirectPage.isEmpty() && page->m_redirectPage != pageName) {
        // Copied out because the page is deleted before the queued call runs. The old popup stays
        // open until a target page is ready.
        const QString target = page->m_redirectPage;
        const QVariantMap targetParams = page->m_redirectParams;
        QMetaObject::invokeMethod(
            this, [this, target, targetParams] { navigateToSlot(target, targetParams); },
            Qt::QueuedConnection);
        delete page;
        return;
    }

    // A page that redirected to itself skipped its texts in set-up; it is
    // shown now, so it gets them.
    if (!page->m_redirectPage.isEmpty())
        page->retranslate();

    closePopup();
    // Without a window nothing takes the page over, so it is released here.
    if (!m_mainWindow) {
        page->unload();
        delete page;
        return;
    }
    m_mainWindow->clientArea()->setPopup(page);
    m_popup = page;
}

void Plovane::closePopup()
{
    if (!m_popup)
        return;
    // m_popup stays set during unload(), so a navigateTo() made from there is queued. The guarded
    // copy turns null if the page is deleted on the way.
    QPointer<AppPage> popup = m_popup;
    popup->unload();
    if (m_mainWindow)
        m_mainWindow->clientArea()->setPopup(nullptr);
    else if (popup)
        popup->deleteLater();
    m_popup = nullptr;
}

void Plovane::closePage()
{
    closePopup();
    // Queued, so the network check runs after the caller has returned, even if that is a handler
    // of the page just closed.
    QMetaObject::invokeMethod(this, "onNetworkConnectionChanged", Qt::QueuedConnection);
}

void Plovane::showMessage(int stringId)
{
    QVariantMap params;
    params.insert(QStringLiteral("stringId"), QVariant(stringId));
    // Bypasses the queueing in navigateTo(): an open popup is replaced before this returns.
    navigateToSlot(QStringLiteral("AppMessage"), params);
}

void Plovane::waitFor(AsyncOp *op, QObject *receiver, const char *slot)
{
    // One receiver is held at a time; a later wait replaces it. The slot is a bare method name
    // without arguments, as invokeMethod() takes it, not a SLOT() string.
    m_waitReceiver = receiver;
    m_waitSlot = slot;
    if (op)
        connect(op, &AsyncOp::finished, this, &Plovane::onWaitOpFinished, Qt::UniqueConnection);
    navigateToSlot(QStringLiteral("AppWait"), QVariantMap());
}

void Plovane::onWaitOpFinished()
{
    if (auto *op = qobject_cast<AsyncOp *>(sender()))
        disconnect(op, &AsyncOp::finished, this, &Plovane::onWaitOpFinished);
    // Closed before the receiver is called, since the receiver may open a popup of its own, which
    // a later close would take away.
    closePage();
    // One call per wait, and none to a receiver that is gone.
    QPointer<QObject> receiver = m_waitReceiver;
    const QByteArray slot = m_waitSlot;
    // Cleared before the call, so that a receiver starting another waitFor() does not lose its new
    // entry.
    m_waitReceiver = nullptr;
    m_waitSlot.clear();
    if (receiver && !slot.isEmpty())
        QMetaObject::invokeMethod(receiver, slot.constData());
}

bool Plovane::waitModal(AsyncOp *op, int textId)
{
    // Lives only for this call, which returns the result of wait() directly, unlike waitFor(),
    // which reports through a slot.
    AppWaiter waiter(this, textId);
    return waiter.wait(op);
}

void Plovane::setWaiter(QObject *waiter)
{
    // Has no effect once the main window is gone. Otherwise the window stays disabled until
    // clearWaiter().
    if (m_mainWindow)
        m_mainWindow->setWaiter(qobject_cast<AppWaiter *>(waiter));
}

void Plovane::clearWaiter()
{
    if (m_mainWindow)
        m_mainWindow->clearWaiter();
}
