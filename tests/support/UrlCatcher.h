// Takes the URLs the program hands to the desktop's viewer, in place of the
// viewer: set as a scheme's handler with the slot "open"
// (QDesktopServices::setUrlHandler).
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};
