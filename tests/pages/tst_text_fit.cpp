// Every form in both languages, built, texted and styled as the application
// does: each text must fit the room its widget gives it, in the widget's
// font and wrap mode, and each widget must lie inside its page and the
// 960 by 700 window.
#include "tests/pages/MainFrameKit.h"

#include "app/DetailUiHelper.h"
#include "app/PlovaneSettings.h"
#include "base/Logger.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QXmlStreamReader>

namespace {

const QSize kWindow(960, 700);

// Forms that no registered class builds get this page, so that the
// application's own build path (texts, properties) runs on them too.
class UIPlainForm : public AppPage
{
    Q_OBJECT
};

AppPage *makePlainForm()
{
    return new UIPlainForm;
}

Plovane &app()
{
    return *Plovane::instance();
}

QStringList formNames()
{
    QStringList names;
    const QStringList files = QDir(QStringLiteral(":/ui")).entryList({QStringLiteral("*.ui")}, QDir::Files);
    for (const QString &file : files)
        names << file.chopped(3);
    return names;
}

// The widgets the form itself makes (not the inner parts of a calendar or
// a tab bar), and the root's name.
QSet<QString> formWidgets(const QString &form, QString *rootName)
{
    QSet<QString> names;
    QFile file(QStringLiteral(":/ui/%1.ui").arg(form));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget")) {
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (rootName->isEmpty())
                *rootName = name;
            else
                names.insert(name);
        }
    }
    return names;
}

// The longest value each field is meant to hold; fields for free text
// (accounts, passwords) scroll and are not held to a length.
QString longestValue(const QLineEdit *edit)
{
    static const QSet<QString> addressFields{QStringLiteral("ipEdit"), QStringLiteral("maskEdit"),
                                             QStringLiteral("gatewayEdit"), QStringLiteral("dns1Edit"),
                                             QStringLiteral("dns2Edit")};
    return addressFields.contains(edit->objectName()) ? QStringLiteral("255.255.255.255") : QString();
}

bool drawnByPainter(const QWidget *widget)
{
    return widget->property("bg").isValid() || widget->objectName().startsWith(QLatin1String("switch"));
}

// Labels and plain buttons are measured with their font metrics; what
// else shows text (the main frame's painted buttons, status block and tab
// pages) is held to what it paints.
bool measuredByMetrics(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return !label->text().isEmpty();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return !drawnByPainter(button);
    return false;
}

// A widget the user never gets to see: the main frame's fourth page, which
// no tab leads to, and whatever the form hides that has no text of the
// language file (a designer's placeholder).
bool neverShown(const QString &form, QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (form == QLatin1String("MainFrame") && w->objectName() == QLatin1String("page_4"))
            return true;
    return widget->property("UIHide").toBool() && !widget->property("UIText").isValid();
}

QString sizeText(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

void checkLabel(QLabel *label, QStringList &faults)
{
    if (label->text().isEmpty() || label->movie())
        return;
    const QString what = QStringLiteral("label %1 \"%2\"").arg(label->objectName(), label->text().left(40));
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            faults << QStringLiteral("%1 needs %2 px of height, has %3").arg(what).arg(needed).arg(label->height());
        // the longest word cannot wrap
        const int word = label->minimumSizeHint().width();
        if (word > label->width())
            faults << QStringLiteral("%1 has a word of %2 px in %3 px").arg(what).arg(word).arg(label->width());
        return;
    }
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width() || needed.height() > label->height())
        faults << QStringLiteral("%1 needs %2, has %3").arg(what, sizeText(needed), sizeText(label->size()));
}

void checkButton(QAbstractButton *button, QStringList &faults)
{
    if (button->text().isEmpty() || drawnByPainter(button))
        return;
    const QString what = QStringLiteral("button %1 \"%2\"").arg(button->objectName(), button->text());
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
        const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        const QFontMetrics fm(push->font());
        const QSize needed(fm.horizontalAdvance(push->text()), fm.height());
        if (needed.width() > room.width() || needed.height() > room.height())
            faults << QStringLiteral("%1 needs %2, its style leaves %3")
                          .arg(what, sizeText(needed), sizeText(room.size()));
        return;
    }
    const QSize needed = button->sizeHint();
    if (needed.width() > button->width() || needed.height() > button->height())
        faults << QStringLiteral("%1 needs %2, has %3").arg(what, sizeText(needed), sizeText(button->size()));
}

void checkEdit(QLineEdit *edit, QStringList &faults)
{
    const QString value = longestValue(edit);
    if (value.isEmpty())
        return;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    // the edit keeps 2 pixels free on either side, and the cursor takes one
    const int width = room.width() - 2 * 2 - 1;
    const QFontMetrics fm(edit->font());
    const int needed = fm.horizontalAdvance(value);
    if (needed > width || fm.height() > room.height())
        faults << QStringLiteral("edit %1 needs %2 px for \"%3\", has %4 px")
                      .arg(edit->objectName())
                      .arg(needed)
                      .arg(value)
                      .arg(width);
}

// What the widget itself paints (the main frame's painters included) must
// lie inside it.
void checkPaintedTexts(QWidget *widget, QStringList &faults)
{
    RecordingDevice device(widget->size());
    device.record(widget);
    const QRectF inside(widget->rect());
    for (const DrawnText &t : device.engine.rec.texts) {
        if (t.text.trimmed().isEmpty())
            continue;
        // the painters' shadows are offset by up to two pixels
        if (!inside.adjusted(-0.5, -0.5, 2.5, 2.5).contains(t.extent))
            faults << QStringLiteral("%1 paints \"%2\" at %3,%4 %5x%6 outside %7")
                          .arg(widget->objectName(), t.text)
                          .arg(t.extent.x())
                          .arg(t.extent.y())
                          .arg(t.extent.width())
                          .arg(t.extent.height())
                          .arg(sizeText(widget->size()));
    }
}

// No text the widget paints may run under a button or field beside it.
void checkUncovered(QWidget *widget, QStringList &faults)
{
    QWidget *parent = widget->parentWidget();
    if (!parent || widget->isHidden())
        return;
    QList<QWidget *> covers;
    for (QWidget *sibling : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (sibling != widget && !sibling->isHidden()
            && (qobject_cast<QAbstractButton *>(sibling) || qobject_cast<QLineEdit *>(sibling)))
            covers << sibling;
    if (covers.isEmpty())
        return;
    RecordingDevice device(widget->size());
    device.record(widget);
    for (const DrawnText &t : device.engine.rec.texts) {
        if (t.text.trimmed().isEmpty())
            continue;
        const QRectF onParent = t.extent.translated(widget->pos());
        for (QWidget *cover : covers)
            if (QRectF(cover->geometry()).intersects(onParent))
                faults << QStringLiteral("%1 paints \"%2\" under %3").arg(widget->objectName(), t.text, cover->objectName());
    }
}

void checkBounds(QWidget *widget, AppPage *page, QWidget *window, QStringList &faults)
{
    const QRect onPage(widget->mapTo(page, QPoint(0, 0)), widget->size());
    if (!page->rect().contains(onPage))
        faults << QStringLiteral("%1 at %2,%3 %4 leaves its page of %5")
                      .arg(widget->objectName())
                      .arg(onPage.x())
                      .arg(onPage.y())
                      .arg(sizeText(onPage.size()), sizeText(page->size()));
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    if (!QRect(QPoint(0, 0), kWindow).contains(inWindow))
        faults << QStringLiteral("%1 at %2,%3 %4 leaves the window")
                      .arg(widget->objectName())
                      .arg(inWindow.x())
                      .arg(inWindow.y())
                      .arg(sizeText(inWindow.size()));
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void everyTextFits_data();
    void everyTextFits();

private:
    AppPage *show(const QString &form);
    QPointer<AppPage> m_page;
};

void TestTextFit::initTestCase()
{
    // The pages that start an operation as they load talk to loopback only.
    AppHarness::settings()->setValue(QLatin1String(SettingKeys::RouterHostName), QStringLiteral("127.0.0.1:9"));
    SoapCore::setDefaultHostName(QStringLiteral("127.0.0.1"));
    AppHarness::bean()->soapCore()->setHost(QStringLiteral("127.0.0.1"));
    // the style sheet's families fall back to the installed fonts
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")));
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/en.txt"), AppHarness::enTexts()));
    QVERIFY(AppHarness::loadLanguageFile(QStringLiteral(":/lang/zh.txt"), AppHarness::zhTexts()));
    QVERIFY(!qApp->styleSheet().isEmpty());
    for (const QString &form : formNames()) {
        const QString className = QStringLiteral("UI") + form;
        bool registered = false;
        for (const PageRegistration &entry : pageRegistry())
            registered = registered || className == QLatin1String(entry.className);
        if (!registered)
            AppHarness::loader()->registerPageClass(className, &makePlainForm);
    }
    AppHarness::mainWindow()->resize(kWindow);
    AppHarness::mainWindow()->show();
}

void TestTextFit::cleanup()
{
    if (m_page) {
        ClientArea *area = AppHarness::mainWindow()->clientArea();
        m_page->unload();
        if (area->popup() == m_page)
            area->setPopup(nullptr);
        else
            delete m_page.data();
    }
    AppHarness::settle(2);
}

AppPage *TestTextFit::show(const QString &form)
{
    AppPage *page = app().createPage(form, QVariantMap());
    if (!page)
        return nullptr;
    m_page = page;
    ClientArea *area = AppHarness::mainWindow()->clientArea();
    const bool mainPage = form == QLatin1String("MainFrame") || form == QLatin1String("TestMain");
    if (mainPage) {
        area->setMainPage(page);
        page->show(); // the layout would show it from the event loop
    } else
        area->setPopup(page);
    // lay the page out, but run nothing else: a page that starts an
    // operation would move on when it reports
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return page;
}

void TestTextFit::everyTextFits_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("language");
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")})
        for (const QString &form : formNames())
            QTest::newRow(qPrintable(form + QLatin1Char('/') + language)) << form << language;
}

void TestTextFit::everyTextFits()
{
    QFETCH(QString, form);
    QFETCH(QString, language);
    AppHarness::currentTexts() = language == QLatin1String("zh") ? &AppHarness::zhTexts() : &AppHarness::enTexts();
    AppPage *page = show(form);
    QVERIFY2(page, qPrintable(form));
    QVERIFY(page->isVisible());

    QString rootName;
    const QSet<QString> names = formWidgets(form, &rootName);
    QVERIFY(!names.isEmpty());
    QStringList faults;
    int checked = 0;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!names.contains(widget->objectName()) || neverShown(form, widget))
            continue;
        ++checked;
        widget->ensurePolished();
        if (auto *label = qobject_cast<QLabel *>(widget))
            checkLabel(label, faults);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            checkButton(button, faults);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            checkEdit(edit, faults);
        if (!measuredByMetrics(widget))
            checkPaintedTexts(widget, faults);
        if (!qobject_cast<QAbstractButton *>(widget))
            checkUncovered(widget, faults);
        // the pages of a stack take the stack's place when shown
        if (!qobject_cast<QStackedWidget *>(widget->parentWidget()))
            checkBounds(widget, page, AppHarness::mainWindow()->clientArea(), faults);
    }
    QVERIFY(checked > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

int main(int argc, char **argv)
{
    // Each row makes its language current.
    AppHarness::Parts parts = AppHarness::realPages();
    parts.languageFiles = false;
    return AppHarness::exec<TestTextFit>(argc, argv, parts);
}

#include "tst_text_fit.moc"
