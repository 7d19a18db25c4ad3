// Pages built from forms: the loader, the form properties and the texts.
#include "tests/app/PagesFixture.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// Remembers the root that the form builder made, to see what became of it.
class TrackingLoader : public AppUILoader
{
public:
    // A QPointer turns null by itself when its widget is deleted, so the test can ask later
    // whether the root still exists without holding a dangling pointer.
    QPointer<QWidget> root;
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *widget = AppUILoader::createWidget(className, parent, name);
        // Widgets with a parent are passed through unrecorded. The first one made without a parent
        // is taken as the root, and as long as it lives a second parentless widget does not
        // replace it.
        if (!parent && !root)
            root = widget;
        return widget;
    }
};

// Gives null for no button as well as for several, so a non-null result also proves that there is
// exactly one. Buttons nested deeper than the label's own children do not count.
QPushButton *playButtonOf(QLabel *label)
{
    const auto buttons = label->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    return buttons.size() == 1 ? buttons.first() : nullptr;
}
} // namespace

class TestPagesForms : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. The tests that
    // compare the whole journal without clearing it first depend on this reset.
    void init() { resetPages(); }

    void createPage_data();
    void createPage();
    void loaderNeedsTheRequestedClass_data();
    void loaderNeedsTheRequestedClass();
    void everyLabelIsAnAppLabel();
    void texts_data();
    void texts();
    void hiddenWidgets_data();
    void hiddenWidgets();
    void animations();
    void loadingAnimation();
    void languageSwitch();
    void generatedImages_data();
    void generatedImages();
};

void TestPagesForms::createPage_data()
{
    QTest::addColumn<QString>("pageName");
    // The body uses this column just as a yes or no, and its class check is fixed to UITAlpha. A
    // row for another registered page would need that check changed too.
    QTest::addColumn<QString>("className"); // empty: no page
    QTest::newRow("registered") << "TAlpha"
                                << "UITAlpha";
    // Differs from the registered page in case alone, which is enough to get no page.
    QTest::newRow("other letter case") << "talpha" << QString();
    QTest::newRow("form without class") << "TNoClass" << QString();
    QTest::newRow("no form") << "TMissing" << QString();
}

void TestPagesForms::createPage()
{
    QFETCH(QString, pageName);
    QFETCH(QString, className);
    // The page comes without a parent, so the test owns it. The scoped pointer deletes it on every
    // way out, including the early return that a failed check makes.
    QScopedPointer<AppPage> page(AppHarness::app().createPage(pageName, QVariantMap()));
    if (className.isEmpty()) {
        QVERIFY(!page);
        // A failed creation has to leave the journal empty: no page may have been loaded or given
        // its texts before the attempt was dropped.
        QVERIFY(pageLog().isEmpty());
        return;
    }
    QVERIFY(page);
    // dynamic_cast goes by the C++ type, so the check holds whether or not the page class has its
    // own Q_OBJECT macro.
    QVERIFY(dynamic_cast<UITAlpha *>(page.data()));
    QCOMPARE(page->objectName(), QStringLiteral("Frame"));
    QVERIFY(!page->parent());
    // The whole list is compared, so an extra call or a swapped order fails as well. Loading comes
    // before the texts.
    QCOMPARE(pageLog(), QStringList({"TAlpha:load", "TAlpha:retranslate"}));
}

void TestPagesForms::loaderNeedsTheRequestedClass_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("page");
    QTest::newRow("exact") << "UITAlpha" << true;
    QTest::newRow("other letter case") << "UItalpha" << false;
    QTest::newRow("unregistered") << "UITNoClass" << false;
}

void TestPagesForms::loaderNeedsTheRequestedClass()
{
    QFETCH(QString, requested);
    QFETCH(bool, page);
    // A loader of its own, apart from the application's, so the outcome rests on the single
    // registration made below and on the requested name. The form is the same in each row.
    TrackingLoader loader;
    loader.registerPageClass(QStringLiteral("UITAlpha"), [] () -> AppPage * { return new UITAlpha; });
    QFile form(QStringLiteral(":/ui/TAlpha.ui"));
    QVERIFY(form.open(QIODevice::ReadOnly | QIODevice::Text));
    // Declared after the loader and the file, so the page is destroyed before both of them.
    QScopedPointer<AppPage> made(loader.loadPage(requested, &form, nullptr));
    QCOMPARE(bool(made), page);
    // A root that is no page is deleted by the loader.
    QCOMPARE(bool(loader.root), page);
}

void TestPagesForms::everyLabelIsAnAppLabel()
{
    QScopedPointer<AppPage> page(AppHarness::app().createPage(QStringLiteral("TAlpha"), QVariantMap()));
    QVERIFY(page);
    // The search is recursive by default, which brings labels inside nested containers into the
    // check too.
    const auto labels = page->findChildren<QLabel *>();
    // Without a lower bound the loop below would pass on a form that yielded no labels at all.
    QVERIFY(labels.size() >= 8);
    for (QLabel *label : labels)
        QVERIFY2(qobject_cast<AppLabel *>(label), qPrintable(label->objectName()));
    // Finding it takes both the name and the type, so a plain QLabel of this name would give null
    // here.
    QVERIFY(page->findChild<AppLabel *>(QStringLiteral("deepLabel")));
}

void TestPagesForms::texts_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("text");
    QTest::newRow("label with a text") << "labelText"
                                       << "Hello";
    QTest::newRow("button with a text") << "buttonText"
                                        << "Press";
    QTest::newRow("label at depth") << "deepLabel"
                                    << "Hello";
    // An id that has no text leaves the widget as it was. TextLabel and PushButton are the texts
    // Qt Designer gives to a new label and a new button.
    QTest::newRow("label, id without text") << "labelMissing"
                                            << "TextLabel";
    QTest::newRow("button, id without text") << "buttonMissing"
                                             << "PushButton";
    QTest::newRow("id not a number") << "labelNotNumber"
                                     << "TextLabel";
    // An empty text is not a missing one: it replaces what the label had, where a missing one
    // would have left the old text standing.
    QTest::newRow("empty text empties") << "labelEmpty" << "";
}

void TestPagesForms::texts()
{
    QFETCH(QString, widget);
    QFETCH(QString, text);
    QScopedPointer<AppPage> page(AppHarness::app().createPage(QStringLiteral("TAlpha"), QVariantMap()));
    QVERIFY(page);
    // Looked up as a plain QWidget because the rows name labels as well as buttons.
    QWidget *w = page->findChild<QWidget *>(widget);
    QVERIFY(w);
    // QLabel and QAbstractButton have no common base that offers text(), so the type decides which
    // one is asked. A widget added to the table has to be one of the two, since the second branch
    // uses its cast unchecked.
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QAbstractButton *>(w)->text(), text);
    // The page's own texts come after the form's.
    QCOMPARE(static_cast<JournalPage *>(page.data())->textsAtRetranslate, QStringList{"Hello"});
}

void TestPagesForms::hiddenWidgets_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("true") << "hideTrue" << true;
    QTest::newRow("false") << "hideFalse" << false;
    QTest::newRow("0") << "hideZero" << false;
    // The value is read without regard to case, so FALSE counts as false and the widget stays.
    QTest::newRow("FALSE") << "hideUpperFalse" << false;
    QTest::newRow("button") << "hideButton" << true;
    QTest::newRow("no property") << "labelText" << false;
}

void TestPagesForms::hiddenWidgets()
{
    QFETCH(QString, widget);
    QFETCH(bool, hidden);
    QScopedPointer<AppPage> page(AppHarness::app().createPage(QStringLiteral("TAlpha"), QVariantMap()));
    QVERIFY(page);
    QWidget *w = page->findChild<QWidget *>(widget);
    QVERIFY(w);
    // isHidden() tells whether the widget itself was hidden. The page is never shown here, so
    // isVisible() would be false for every widget and could not tell the rows apart.
    QCOMPARE(w->isHidden(), hidden);
}

void TestPagesForms::animations()
{
    // Each animation made tells its loop count on Qt's debug output.
    for (const char *gif : {":/images/t_once.gif", ":/images/t_forever.gif"}) {
        QMovie probe(QString::fromLatin1(gif), "gif");
        // ignoreMessage() also demands the message: if it has not come by the end of the test, the
        // test fails. It has to be set up before the page is made, and the probe supplies the loop
        // count to expect.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("movie loopCount: %1").arg(probe.loopCount())));
    }
    QScopedPointer<AppPage> page(AppHarness::app().createPage(QStringLiteral("TMovie"), QVariantMap()));
    QVERIFY(page);
    auto *once = page->findChild<QLabel *>(QStringLiteral("movieOnce"));
    auto *endless = page->findChild<QLabel *>(QStringLiteral("movieForever"));
    QVERIFY(once && endless);

    // Centred on the label, halves rounded toward zero.
    QPushButton *onceButton = playButtonOf(once);
    QPushButton *endlessButton = playButtonOf(endless);
    QVERIFY(onceButton && endlessButton);
    // The button is a child of the label, so this is in the label's coordinates. With a side of 46
    // and the rounding above, an offset of 27 means that the label is 54 or 55 pixels larger than
    // the button.
    QCOMPARE(onceButton->geometry(), QRect(27, 27, 46, 46));
    // Offset 0 means that label and button differ by at most one pixel, as half of 1 or of -1 is
    // cut to 0.
    QCOMPARE(endlessButton->geometry(), QRect(0, 0, 46, 46));
    QCOMPARE(onceButton->property("UIClass").toString(), QStringLiteral("moviePlayButton"));
    QVERIFY(onceButton->isHidden() && endlessButton->isHidden());

    // Only labels get an animation.
    auto *notALabel = page->findChild<QPushButton *>(QStringLiteral("notALabel"));
    QVERIFY(notALabel && notALabel->findChildren<QPushButton *>().isEmpty());

    QMovie *movie = once->movie();
    QVERIFY(movie && movie->isValid());
    QCOMPARE(movie->fileName(), QStringLiteral(":/images/t_once.gif"));
    QVERIFY(movie->state() == QMovie::Running);
    // Attached before the event loop gets to run, so the first end of the animation cannot slip
    // past it.
    QSignalSpy finished(movie, &QMovie::finished);

    // A finite animation offers to play again when it ends...
    QVERIFY(QTest::qWaitFor([&] { return !onceButton->isHidden(); }, 5000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(movie->state() == QMovie::NotRunning);

    // ...and the button starts it from the beginning.
    onceButton->click();
    // click() runs its handlers before it returns, so the button is hidden and the movie running
    // without any wait.
    QVERIFY(onceButton->isHidden());
    QVERIFY(movie->state() == QMovie::Running);
    // The spy is not cleared in between, so 2 stands for the first run plus the replay.
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    QVERIFY(!onceButton->isHidden());

    // One that loops for ever never does.
    QVERIFY(endless->movie() && endless->movie()->state() == QMovie::Running);
    QVERIFY(endlessButton->isHidden());
}

void TestPagesForms::loadingAnimation()
{
    QScopedPointer<AppPage> withIt(AppHarness::app().createPage(QStringLiteral("TMovie"), QVariantMap()));
    QScopedPointer<AppPage> without(AppHarness::app().createPage(QStringLiteral("TAlpha"), QVariantMap()));
    QVERIFY(withIt && without);
    // Finds the label by the file its movie plays, so it needs no object name. It looks at the
    // page's direct children alone and gives null if none plays that file.
    auto loadingOf = [](AppPage *page) -> QLabel * {
        for (QLabel *label : page->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            if (label->movie() && label->movie()->fileName() == QLatin1String(":/images/loading.gif"))
                return label;
        return nullptr;
    };
    QLabel *loading = loadingOf(withIt.data());
    QVERIFY(loading);
    // 264 + 36 = 300 and 164 + 36 = 200, so the 72 pixel square is centred on the point (300,
    // 200).
    QCOMPARE(loading->geometry(), QRect(264, 164, 72, 72));
    QVERIFY(!loading->isHidden());
    QVERIFY(loading->movie()->isValid());
    QVERIFY(loading->movie()->state() == QMovie::Running);
    // QMovie uses -1 for looping without end, while 0 would mean playing once.
    QCOMPARE(loading->movie()->loopCount(), -1);
    QVERIFY(!loadingOf(without.data()));
}

void TestPagesForms::languageSwitch()
{
    Plovane &app = AppHarness::app();
    QAction quit(QStringLiteral("Quit"));
    AppHarness::quitAction() = &quit;
    // Writes into the same journal as the pages, so one list shows where the action's new text
    // falls in the order.
    connect(&quit, &QAction::changed, this, [] { pageLog() << QStringLiteral("tray"); });

    QPointer<AppPage> main = app.createPage(QStringLiteral("TAlpha"), QVariantMap());
    AppHarness::mainWindow()->clientArea()->setMainPage(main);
    AppHarness::mainPage() = main;
    // No popup is open yet, so this one is built at once and can be checked on the next line.
    app.navigateTo(QStringLiteral("TBeta"), QVariantMap());
    QVERIFY(AppHarness::popup());
    pageLog().clear();

    app.setLanguage(QStringLiteral("zh"));
    // The popup is retranslated first, then the main page, then the action, and each of them
    // exactly once.
    QCOMPARE(pageLog(), QStringList({"TBeta:retranslate", "TAlpha:retranslate", "tray"}));
    QCOMPARE(main->findChild<QLabel *>(QStringLiteral("labelText"))->text(), QStringLiteral("Ni hao"));
    QCOMPARE(AppHarness::popup()->findChild<QLabel *>(QStringLiteral("labelText"))->text(),
             QStringLiteral("Ni hao"));
    QCOMPARE(quit.text(), QStringLiteral("Tuichu"));
    // An id the new language lacks keeps the text it had.
    QCOMPARE(main->findChild<QLabel *>(QStringLiteral("labelMissing"))->text(),
             QStringLiteral("TextLabel"));

    // The action lives on this function's stack, so the harness has to let go of it before the
    // function ends. The main page is withdrawn from both places where it was set.
    AppHarness::quitAction() = nullptr;
    AppHarness::mainWindow()->clientArea()->setMainPage(nullptr);
    AppHarness::mainPage() = nullptr;
}

void TestPagesForms::generatedImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("popup background") << ":/images/nav_bg.png" << QSize(600, 300);
    // The same 46 by 46 that the animation test expects as the play button's geometry.
    QTest::newRow("play button") << ":/images/movie_play_3.png" << QSize(46, 46);
    QTest::newRow("play button pressed") << ":/images/movie_play_1.png" << QSize(46, 46);
    QTest::newRow("application icon") << ":/images/icon101.png" << QSize(64, 64);
    QTest::newRow("loading animation") << ":/images/loading.gif" << QSize(72, 72);
}

void TestPagesForms::generatedImages()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QImage image(path);
    // A null image covers both a missing resource and one that does not decode.
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    if (path.endsWith(QLatin1String(".gif"))) {
        QMovie movie(path);
        QCOMPARE(movie.frameCount(), 12);
        // Every frame decodes.
        for (int i = 0; i < movie.frameCount(); ++i) {
            // jumpToFrame() returns false for a frame that cannot be reached, so a file cut short
            // fails at the exact frame.
            QVERIFY(movie.jumpToFrame(i));
            QVERIFY(!movie.currentImage().isNull());
        }
    }
}

// Written by hand instead of using QTEST_MAIN, because the harness is what runs the test class.
int main(int argc, char **argv)
{
    return AppHarness::exec<TestPagesForms, SlotCountingApp>(argc, argv, pagesParts());
}
#include "tst_pages_forms.moc"
