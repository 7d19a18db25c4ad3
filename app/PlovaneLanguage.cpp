// Language texts: both files are loaded at start-up; switching only moves
// the current map and sets the shown texts again.
#include "app/AppPage.h"
#include "app/LanguageTexts.h"
#include "app/Plovane.h"

#include <QFile>

bool Plovane::loadLanguageFile(const QString &path, QMap<int, QString> &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    readLanguageTexts(file, texts);
    return true;
}

QString Plovane::text(int stringId, QObject *) const
{
    if (!m_currentTexts)
        return QString();
    return m_currentTexts->value(stringId);
}

void Plovane::setLanguage(const QString &lang)
{
    if (lang.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0)
        m_currentTexts = &m_zhTexts;
    else if (lang.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        m_currentTexts = &m_enTexts;
    // Any name sets the texts again, the popup first.
    if (m_popup)
        m_popup->retranslate();
    if (m_mainPage)
        m_mainPage->retranslate();
    retranslateTrayMenu();
}
