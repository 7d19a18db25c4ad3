/*
 * Keeps the table of page factories and gives pages their shared life cycle. setup() stores the
 * application and the parameters, runs onLoad(), and then fills in the widget texts unless
 * onLoad() asked for a redirect. A redirect is just recorded here, for Plovane to read and act on.
 */
#include "app/AppPage.h"

#include "app/AppService.h"
#include "app/Plovane.h"

#include <QAbstractButton>
#include <QMovie>
#include <QPushButton>

void registerPage(const char *className, PageFactory factory)
{
    pageRegistry().append(PageRegistration{className, factory});
}

void unregisterPage(PageFactory factory)
{
    // Entries stay until exit; this only keeps the registry alive as long
    // as its registrars.
    (void)factory;
    (void)pageRegistry();
}

QList<PageRegistration> &pageRegistry()
{
    // Built on the first call, so registrars in other files can append during static
    // initialisation, whatever order those files are initialised in.
    static QList<PageRegistration> registry;
    return registry;
}

AppLabel::AppLabel(QWidget *parent) : QLabel(parent) {}

void AppLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
}

AppPage::AppPage(QWidget *parent) : QFrame(parent) {}

AppPage::~AppPage() = default;

void AppPage::setup(QObject *app, const QVariantMap &params)
{
    // Set before onLoad(), so an override can already use service(), params() and uiText().
    m_app = qobject_cast<Plovane *>(app);
    m_params = params;
    onLoad(params);
    if (m_redirectPage.isEmpty())
        retranslate();
}

const QVariantMap &AppPage::params() const
{
    return m_params;
}

AppService *AppPage::service() const
{
    return m_app ? m_app->m_appService.data() : nullptr;
}

void AppPage::redirectTo(const QString &pageName, const QVariantMap &params)
{
    m_redirectPage = pageName;
    m_redirectParams = params;
}

QString AppPage::uiText(QObject *widget) const
{
    if (!widget || !m_app)
        return QString();
    const QVariant property = widget->property("UIText");
    if (!property.isValid())
        return QString();
    bool ok = false;
    const int id = property.toString().toInt(&ok, 10);
    if (!ok)
        return QString();
    return m_app->text(id);
}

void AppPage::retranslate()
{
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            const QString text = uiText(label);
            // Null means there is no usable numeric UIText, and the text from the form stays;
            // "12a", for instance, fails the conversion.
            if (!text.isNull())
                label->setText(text);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            const QString text = uiText(button);
            if (!text.isNull())
                button->setText(text);
        }
    }
    onRetranslate();
}

void AppPage::unload()
{
    onUnload();
}

void AppPage::onLoad(const QVariantMap &) {}

void AppPage::onUnload() {}

void AppPage::onRetranslate() {}

void AppPage::onMoviePlayButtonClicked()
{
    if (!m_movie || !m_moviePlayButton)
        return;
    // start() does not rewind a running movie, and it resumes a paused one; stopping first replays
    // from the first frame.
    m_movie->stop();
    m_movie->start();
    m_moviePlayButton->hide();
}

void AppPage::onMovieFinished()
{
    if (m_moviePlayButton)
        m_moviePlayButton->show();
}
