#pragma once

#include "app/AppPage.h"

#include <QMap>
#include <QUiLoader>

class QIODevice;

// Builds pages from forms: the form's root becomes the registered page
// class, every QLabel an AppLabel.
class AppUILoader : public QUiLoader
{
    Q_OBJECT
public:
    explicit AppUILoader(QObject *parent = nullptr);

    void registerPageClass(const QString &className, PageFactory factory);
    AppPage *loadPage(const QString &className, QIODevice *form, QWidget *parent);

    QWidget *createWidget(const QString &className, QWidget *parent = nullptr,
                          const QString &name = QString()) override;

private:
    QMap<QString, PageFactory> m_pageClasses;
    QString m_requestedClass;
    bool m_loading = false;
    bool m_firstWidget = false;
};
