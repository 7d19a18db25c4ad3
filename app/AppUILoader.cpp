/*
 * Turns a form into a page by stepping into the widget creation of QUiLoader. loadPage() notes the
 * wanted class and sets two flags; load() then calls back into createWidget(), where the first
 * parentless widget is made by the registered factory. Page classes must therefore be registered
 * before their form is loaded.
 */
#include "app/AppUILoader.h"

#include <QIODevice>

AppUILoader::AppUILoader(QObject *parent) : QUiLoader(parent)
{
    // Texts come from the language files, set by the pages themselves.
    setLanguageChangeEnabled(false);
}

void AppUILoader::registerPageClass(const QString &className, PageFactory factory)
{
    m_pageClasses.insert(className, factory);
}

AppPage *AppUILoader::loadPage(const QString &className, QIODevice *form, QWidget *parent)
{
    m_loading = true;
    m_firstWidget = true;
    m_requestedClass = className;
    // Loaded without a parent, because createWidget() takes just a parentless first widget for the
    // page; the real parent is set afterwards.
    QWidget *root = load(form, nullptr);
    m_loading = false;
    m_firstWidget = false;
    if (!root)
        return nullptr;
    auto *page = qobject_cast<AppPage *>(root);
    // With no factory registered for the class, the root is whatever the form names; if that is no
    // AppPage, it is deleted here and the caller gets null.
    if (!page) {
        delete root;
        return nullptr;
    }
    page->setParent(parent);
    return page;
}

QWidget *AppUILoader::createWidget(const QString &className, QWidget *parent, const QString &name)
{
    if (m_loading && m_firstWidget) {
        // Cleared before the lookup, so later widgets of the same form cannot become a second
        // page.
        m_firstWidget = false;
        if (!parent) {
            const PageFactory factory = m_pageClasses.value(m_requestedClass);
            if (factory) {
                AppPage *page = factory();
                page->setObjectName(name);
                return page;
            }
        }
    }
    if (className == QLatin1String("QLabel")) {
        auto *label = new AppLabel(parent);
        label->setObjectName(name);
        return label;
    }
    return QUiLoader::createWidget(className, parent, name);
}
