// Popups in the real, active window over the main status frame: the keys
// the user types reach the popup without a click first, password fields
// are masked, the forms that have no page class change nothing, and the
// look of the loading animation and the purchase note's link.
#include "tests/pages/StartPagesKit.h"

#include "app/ClientArea.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QUiLoader>

#include <cmath>

namespace {

// Relative luminance and contrast ratio as used for readable text.
double luminance(const QColor &c)
{
    // Turns a gamma-coded channel value between 0 and 1 into linear light: a straight line near
    // black, a power curve above it.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // Green counts most and blue least. The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. The result runs
// from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black and white.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The popup as the screen shows it.
QImage popupShot()
{
    // Without a popup the result is a null image.
    AppPage *popup = AppHarness::popup();
    return popup ? popup->grab().toImage() : QImage();
}

} // namespace

// Runs the popups in a window that is really active, since keyboard focus exists only there.
// initTestCase() puts the main frame underneath once, and init() resets the application before
// each row. The key tests type into whichever widget has the focus and never pick one themselves;
// the look tests compare pixels of a grabbed popup.
class TestPopupWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void keysReachThePopup_data();
    void keysReachThePopup();
    void passwordsMasked_data();
    void passwordsMasked();
    void formsWithoutClass_data();
    void formsWithoutClass();
    void exitButtonStyleSheet();
    void loadingAnimationSeeThrough();
    void purchaseLinkReadable();

private:
    MainWindow *window() const { return AppHarness::mainWindow(); }
};

// Applies the application's style sheet before any page exists, then shows the main frame and
// waits until the window is active.
void TestPopupWindow::initTestCase()
{
    QFile qss(QStringLiteral(":/qss/app.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    // The main frame below has fields and buttons of its own that could
    // take the keys.
    Plovane *app = &AppHarness::app();
    AppHarness::mainPage() = app->createPage(QStringLiteral("MainFrame"), QVariantMap());
    QVERIFY(AppHarness::mainPage());
    window()->clientArea()->setMainPage(AppHarness::mainPage());
    window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window()));
}

void TestPopupWindow::init()
{
    resetStartApp();
    // Checked again for each row, because QApplication::focusWidget() is null while no window of
    // the application is active.
    QVERIFY(QTest::qWaitForWindowActive(window()));
}

// A row names the page, the widget that must have the focus on opening, the texts to type, the
// closing key and the popup class expected afterwards.
void TestPopupWindow::keysReachThePopup_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("focused");  // object name of the focus widget
    QTest::addColumn<QStringList>("typed"); // typed into the focus widget, Tab between
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");     // popup class afterwards; empty: closed

    const QVariantMap none;
    const QVariantMap overFrame{{QStringLiteral("popupMode"), QStringLiteral("1")}};
    const QVariantMap atStartUp{{QStringLiteral("mode"), 1}};
    QTest::newRow("invalid password, Return") << "WlanInvalidPassword" << none << "okButton" << QStringList()
                                              << int(Qt::Key_Return) << "UIRouterWlanSecurity";
    QTest::newRow("invalid password, Escape") << "WlanInvalidPassword" << none << "okButton" << QStringList()
                                              << int(Qt::Key_Escape) << "UIRouterWlanSecurity";
    // No button is marked default: the first one shown takes the focus.
    QTest::newRow("welcome, Escape is Back") << "RouterSetupWelcome" << none << "backButton" << QStringList()
                                             << int(Qt::Key_Escape) << QString();
    // Return is no key of the welcome page; the focused button stays unclicked.
    QTest::newRow("welcome, Return does nothing") << "RouterSetupWelcome" << none << "backButton" << QStringList()
                                                  << int(Qt::Key_Return) << "UIRouterSetupWelcome";
    // The same page as above, but opened with mode 1: the focus is on another button, and Escape
    // leaves the page open.
    QTest::newRow("welcome at start-up, Escape does nothing")
        << "RouterSetupWelcome" << atStartUp << "nextButton" << QStringList() << int(Qt::Key_Escape)
        << "UIRouterSetupWelcome";
    QTest::newRow("password form, Escape") << "RouterWlanSecurity" << overFrame << "passwordEdit1" << QStringList()
                                           << int(Qt::Key_Escape) << QString();
    QTest::newRow("password form, typed twice, Return")
        << "RouterWlanSecurity" << overFrame << "passwordEdit1" << QStringList{"secret12", "secret12"}
        << int(Qt::Key_Return) << "UIRouterWlanSave";
    // The entries differ in the last character, so Return must keep the form open where equal
    // entries lead on to saving.
    QTest::newRow("password form, typed differently, Return")
        << "RouterWlanSecurity" << overFrame << "passwordEdit1" << QStringList{"secret12", "secret13"}
        << int(Qt::Key_Return) << "UIRouterWlanSecurity";
    QTest::newRow("lost connection") << "DisconnectPrompt" << none << "reconnectButton" << QStringList()
                                     << int(Qt::Key_Escape) << "UIDisconnectPrompt";
}

// Opens the page and sends the keys without a click, so it passes only if the popup takes the
// focus by itself.
void TestPopupWindow::keysReachThePopup()
{
    QFETCH(QString, page);
    QFETCH(QVariantMap, params);
    QFETCH(QString, focused);
    QFETCH(QStringList, typed);
    QFETCH(int, key);
    QFETCH(QString, after);

    openPage(page, params);
    // Becomes null when the popup is deleted, which the check at the end relies on.
    QPointer<AppPage> popup = AppHarness::popup();
    QVERIFY(popup);
    QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000));
    QWidget *focus = QApplication::focusWidget();
    QCOMPARE(focus->objectName(), focused);
    // The object name alone would not prove it, since the main frame below has widgets too.
    QVERIFY(popup->isAncestorOf(focus));

    for (int i = 0; i < typed.size(); ++i) {
        if (i > 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The focus widget is asked for again each time, because Tab has moved the focus on since
        // the last text.
        QTest::keyClicks(QApplication::focusWidget(), typed.at(i));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    settle();
    QCOMPARE(popupClass(), after);
    // Holds when the expected class is that of the popup opened first: it must then be the same
    // object. If the popup is gone and none is expected, both sides are empty and both pointers
    // null, so the check passes as well.
    if (after == QString::fromLatin1(popup ? popup->metaObject()->className() : ""))
        QVERIFY(AppHarness::popup() == popup); // not even opened anew
    AppHarness::app().closePopup();
}

void TestPopupWindow::passwordsMasked_data()
{
    QTest::addColumn<QString>("page"); // empty: the main frame
    QTest::addColumn<QString>("edit");
    QTest::newRow("form, first") << "RouterWlanSecurity" << "passwordEdit1";
    QTest::newRow("form, confirmation") << "RouterWlanSecurity" << "passwordEdit2";
    QTest::newRow("main frame, WiFi") << QString() << "edt_4";
    QTest::newRow("main frame, WiFi confirmation") << QString() << "edt_5";
}

// Looks for the edit in the popup or, for an empty page name, in the main frame.
void TestPopupWindow::passwordsMasked()
{
    QFETCH(QString, page);
    QFETCH(QString, edit);
    QWidget *owner = AppHarness::mainPage();
    if (!page.isEmpty()) {
        openPage(page);
        owner = AppHarness::popup();
    }
    QVERIFY(owner);
    auto *field = owner->findChild<QLineEdit *>(edit);
    QVERIFY(field);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    field->setText(QStringLiteral("secret12"));
    // The echo mode is the setting, this is its effect: the text to be displayed must not contain
    // what was entered.
    QVERIFY(!field->displayText().contains(QLatin1String("secret")));
    // The main frame stays for the following rows, so the entered text must not remain in it.
    field->clear();
}

// The texts are listed in the order in which the widgets are found in the form; a minus sign marks
// one that starts hidden.
void TestPopupWindow::formsWithoutClass_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("texts"); // "id" of each texted widget; "-id" hidden
    QTest::addColumn<QString>("movie");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("LAN confirmation") << "LanSetupConfirm" << QStringList{"110304", "-110207", "110007"}
                                      << "g_wifi_diag" << false;
    QTest::newRow("router not found") << "RouterDetectFailure" << QStringList{"110217", "110010"} << QString()
                                      << false;
    QTest::newRow("WiFi reconnection") << "RouterWlanReconnect" << QStringList{"110502"} << QString() << true;
}

// Loads the form directly to check its contents, then asks the application to navigate to it and
// expects the current popup to stay.
void TestPopupWindow::formsWithoutClass()
{
    QFETCH(QString, form);
    QFETCH(QStringList, texts);
    QFETCH(QString, movie);
    QFETCH(bool, waiting);

    QFile file(QStringLiteral(":/ui/%1.ui").arg(form));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QUiLoader loader;
    QScopedPointer<QWidget> root(loader.load(&file));
    QVERIFY(root);
    QCOMPARE(root->objectName(), QStringLiteral("Frame"));
    QCOMPARE(root->size(), QSize(600, 300));
    // A form without the property yields an empty string, which counts as not waiting.
    QCOMPARE(root->property("UIWaiting").toString() == QLatin1String("true"), waiting);
    QStringList seen;
    QStringList movies;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const QString id = w->property("UIText").toString();
        if (!id.isEmpty())
            seen << (w->property("UIHide").toString() == QLatin1String("true") ? QStringLiteral("-") : QString()) + id;
        if (w->property("UIMovie").isValid())
            movies << w->property("UIMovie").toString();
        // Every text has its entry in both languages.
        if (!id.isEmpty()) {
            QVERIFY2(AppHarness::enTexts().contains(id.toInt()), qPrintable(id));
            QVERIFY2(AppHarness::zhTexts().contains(id.toInt()), qPrintable(id));
        }
    }
    QCOMPARE(seen, texts);
    QCOMPARE(movies, movie.isEmpty() ? QStringList() : QStringList{movie});

    // Navigating to it changes nothing: the popup shown stays, loaded.
    openPage(QStringLiteral("AppMessage"), {{QStringLiteral("stringId"), 110002}});
    QPointer<AppPage> shown = AppHarness::popup();
    QVERIFY(shown);
    AppHarness::app().navigateTo(form, QVariantMap());
    settle();
    // The pointer would be null by now if the popup had been deleted, even if another one of the
    // same kind had taken its place.
    QVERIFY(shown);
    QCOMPARE(AppHarness::popup().data(), shown.data());
    QVERIFY(shown->isVisible());
}

void TestPopupWindow::exitButtonStyleSheet()
{
    QFile file(QStringLiteral(":/qss/closebut.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    // Normal, hover and pressed, each with an image that exists.
    const QRegularExpression rule(QStringLiteral(R"(QPushButton(:hover|:pressed)?\s*\{[^}]*url\((:/images/[^)]+)\))"));
    QStringList states;
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        states << m.captured(1);
        QVERIFY2(QFile::exists(m.captured(2)), qPrintable(m.captured(2)));
        QVERIFY2(m.captured(2).contains(QLatin1String("exit")), qPrintable(m.captured(2)));
    }
    // Compared as a list, so the three rules must also come in this order, with no state twice.
    QCOMPARE(states, (QStringList{QString(), QStringLiteral(":hover"), QStringLiteral(":pressed")}));
    // Nothing applies it.
    QVERIFY(!qApp->styleSheet().contains(QLatin1String("exit_")));
}

// First checks the pixels of the animation file itself, then how it looks on the page that plays
// it.
void TestPopupWindow::loadingAnimationSeeThrough()
{
    // Every frame is see-through around its dots.
    QImageReader reader(QStringLiteral(":/images/loading.gif"));
    int frames = 0;
    // read() moves on to the next frame and returns a null image after the last one, which ends
    // the loop; the counter then holds the number of frames.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read(), ++frames) {
        QVERIFY(frame.hasAlphaChannel());
        for (const QPoint corner : {QPoint(0, 0), QPoint(71, 0), QPoint(0, 71), QPoint(71, 71), QPoint(36, 36)})
            QCOMPARE(qAlpha(frame.pixel(corner)), 0);
    }
    QCOMPARE(frames, 12);

    // On the waiting page the corners of its place show the popup's
    // background, as just outside it.
    openPage(QStringLiteral("AppWait"));
    const QImage withMovie = popupShot();
    const QList<QLabel *> labels = AppHarness::popup()->findChildren<QLabel *>();
    // Finds the label by its movie, not by its name; the check below guards against finding none.
    const auto movieLabel = std::find_if(labels.begin(), labels.end(), [](QLabel *l) { return l->movie(); });
    QVERIFY(movieLabel != labels.end());
    (*movieLabel)->hide();
    // The second picture is taken with the animation hidden, so it shows the plain background at
    // the same place.
    const QImage without = popupShot();
    // Relative to the label's parent, so it fits the picture of the popup as long as the label
    // lies directly in it.
    const QRect place = (*movieLabel)->geometry();
    // The corners and the centre are see-through in every frame, so it does not matter which frame
    // was showing when the picture was taken.
    for (const QPoint p : {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight(), place.center()})
        QCOMPARE(withMovie.pixel(p), without.pixel(p));
}

// Takes the link's colour from the label's rich text, measures it against the grabbed background
// and then looks for it among the pixels on the screen.
void TestPopupWindow::purchaseLinkReadable()
{
    openPage(QStringLiteral("PurchaseInfo"));
    auto *label = popupChild<QLabel>("label");
    QVERIFY(label);
    // The colour the label draws its link in, as its rich text gives it.
    QTextDocument doc;
    doc.setHtml(label->text());
    QColor link;
    // Walks through all text fragments and keeps the colour of the last one that is a link;
    // without a link the colour stays invalid.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                link = it.fragment().charFormat().foreground().color();
    QVERIFY(link.isValid());
    const QImage shot = popupShot();
    // The background right behind the label, away from its text.
    const QColor behind = shot.pixelColor(label->geometry().topLeft() + QPoint(2, 2));
    // 4.5 is the usual minimum contrast for normal text in the web accessibility guidelines.
    QVERIFY2(contrast(link, behind) >= 4.5,
             qPrintable(QStringLiteral("link %1 on %2").arg(link.name(), behind.name())));
    // And the screen shows it in that colour.
    int drawn = 0;
    const QRect area = label->geometry();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            drawn += shot.pixelColor(x, y) == link;
    QVERIFY2(drawn > 20, qPrintable(QString::number(drawn)));
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestPopupWindow, SlotCountingApp>(argc, argv, startParts());
}
#include "tst_popup_window.moc"
