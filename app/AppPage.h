#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class AppPage;
class AppService;
class Plovane;
class QMovie;
class QPushButton;

// The navigation parameters of a page.
using PageParams = QVariantMap;

// Makes a new page object of one class, without parent.
using PageFactory = AppPage *(*)();

// One entry of the page registry.
struct PageRegistration
{
    const char *className; // "UI" followed by the page name
    PageFactory factory;
};

// The page registry, filled during static initialisation, in registration order.
void registerPage(const char *className, PageFactory factory);
void unregisterPage(PageFactory factory);
QList<PageRegistration> &pageRegistry();

// Every QLabel of a form is made as this class.
class AppLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AppLabel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Base of every page: a frame built from a form, set up with the navigation
// parameters and texted from the current language.
class AppPage : public QFrame
{
    Q_OBJECT
public:
    explicit AppPage(QWidget *parent = nullptr);
    ~AppPage() override;

    void setup(QObject *app, const QVariantMap &params);
    const QVariantMap &params() const;
    AppService *service() const;
    void redirectTo(const QString &pageName, const QVariantMap &params);
    QString uiText(QObject *widget) const;
    void retranslate();
    void unload();

    virtual void onLoad(const QVariantMap &params);
    virtual void onUnload();
    virtual void onRetranslate();

private slots:
    void onMoviePlayButtonClicked();
    void onMovieFinished();

private:
    // The page builder fills the animation members and reads the redirect.
    friend class Plovane;

    QPointer<QMovie> m_movie;
    QPointer<QPushButton> m_moviePlayButton;
    QPointer<Plovane> m_app;
    QString m_redirectPage;
    QVariantMap m_redirectParams;
    QVariantMap m_params;
};
