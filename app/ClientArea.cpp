#include "app/ClientArea.h"

#include "app/AppPage.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
// A page without a layout of its own has no size hint, so the stack would
// ask for nothing and the box would give it less than its minimum, off
// centre. Asking for at least the minimum keeps it centred.
class PopupStack : public QStackedLayout
{
public:
    QSize sizeHint() const override { return QStackedLayout::sizeHint().expandedTo(minimumSize()); }
};

// A popup takes the keyboard when it is shown, or its Return and Escape
// would go to the main page below until the user tabbed into it: its first
// input field, else its default button (the first one, where none is
// marked), else the page itself.
void focusPopup(AppPage *page)
{
    QWidget *button = nullptr;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(page)
            || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QLineEdit *>(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (auto *push = qobject_cast<QPushButton *>(w)) {
            if (push->isDefault() || !button)
                button = push;
        }
    }
    (button ? button : page)->setFocus(Qt::OtherFocusReason);
}
} // namespace

ClientArea::ClientArea() : QWidget(nullptr)
{
    auto *mainLayer = new QWidget(this);
    auto *mainRow = new QHBoxLayout(mainLayer);
    mainRow->setContentsMargins(0, 0, 0, 0);
    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    mainRow->addLayout(m_mainLayout);

    // The stretches keep the popup at its own size in the middle.
    auto *popupLayer = new QWidget(this);
    auto *popupRow = new QHBoxLayout(popupLayer);
    popupRow->setContentsMargins(0, 0, 0, 0);
    popupRow->addStretch();
    auto *popupColumn = new QVBoxLayout;
    popupColumn->setContentsMargins(0, 0, 0, 0);
    popupRow->addLayout(popupColumn);
    popupRow->addStretch();
    popupColumn->addStretch();
    m_popupLayout = new PopupStack;
    popupColumn->addLayout(m_popupLayout);
    popupColumn->addStretch();

    m_layers = new QStackedLayout;
    m_layers->setStackingMode(QStackedLayout::StackAll);
    m_layers->addWidget(mainLayer);
    m_layers->addWidget(popupLayer);
    setLayout(m_layers);
    m_layers->setCurrentIndex(0);

    setMinimumSize(960, 700);
}

void ClientArea::setMainPage(AppPage *page)
{
    if (m_mainPage) {
        m_mainLayout->removeWidget(m_mainPage);
        delete m_mainPage.data();
    }
    m_mainPage = page;
    if (page)
        m_mainLayout->addWidget(page, 0);
}

void ClientArea::setPopup(AppPage *page)
{
    QPointer<AppPage> old = m_popup;
    if (page != old)
        m_popup = page;
    if (m_popup) {
        m_popup->setStyleSheet(QStringLiteral("AppPage { border-image:url(:/images/nav_bg.png) }"));
        m_popup->setMinimumSize(600, 300);
        if (m_popupLayout->indexOf(m_popup) < 0)
            m_popupLayout->addWidget(m_popup);
        m_popupLayout->setCurrentWidget(m_popup);
        m_layers->setCurrentIndex(1);
    } else {
        m_layers->setCurrentIndex(0);
    }
    if (old && old != m_popup) {
        m_popupLayout->removeWidget(old);
        old->hide();
        // Deferred, so a page may close or replace itself from its own handler.
        old->deleteLater();
    }
    if (m_popup)
        focusPopup(m_popup);
}

AppPage *ClientArea::mainPage() const
{
    return m_mainPage;
}

AppPage *ClientArea::popup() const
{
    return m_popup;
}
