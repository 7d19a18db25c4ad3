// The main frame's painters: what each draws from the application's values
// and the buttons' states, and the style sheet they come with.
#include "tests/pages/MainFrameKit.h"

#include "app/DetailUiHelper.h"
#include "base/RawText.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

// Tests the painters without the real frame. A painter is an event filter, so a test installs it
// on a plain widget, lets a RecordingDevice record the painting and compares the recorded texts,
// pixmaps and rectangles with fixed positions. The page painter is the exception and is called
// directly with a QPainter. The painters come from the one DetailUiHelper instance and outlive the
// widgets of each test.
class TestMainFramePainters : public QObject
{
    Q_OBJECT
private slots:
    void statusBlock_data();
    void statusBlock();
    void tabPages_data();
    void tabPages();
    void imageButtonStates();
    void imageButtonCaption_data();
    void imageButtonCaption();
    void tabButtons();
    void switches_data();
    void switches();
    void styleSheetReload();
};

// The expected texts are worked out from the values: 125 minutes are 2 hours and 5 minutes, and
// 1536 / 1024 gives 1.50.
void TestMainFramePainters::statusBlock_data()
{
    QTest::addColumn<bool>("secured");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("rates");

    QTest::newRow("secured") << true << 125 << 1536.0 << 0.0 << "2hour 5 minute"
                             << "download 1.50KB/s upload 0.00KB/s";
    QTest::newRow("open") << false << 59 << 2048.0 << 512.0 << "0hour 59 minute"
                          << "download 2.00KB/s upload 0.50KB/s";
}

// Sets the values directly in the application and paints once, so it shows that the painter reads
// them at painting time.
void TestMainFramePainters::statusBlock()
{
    QFETCH(bool, secured);
    QFETCH(int, minutes);
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(QString, time);
    QFETCH(QString, rates);

    // The name combines markup, an ampersand and the byte 0xFF, which can occur nowhere in valid
    // UTF-8.
    AppHarness::wifiName() = QStringLiteral("<b>home</b> & co") + RawText::decode("\xFF");
    AppHarness::wifiSecurity() = secured;
    AppHarness::uptimeMinutes() = minutes;
    AppHarness::incomingBPS() = in;
    AppHarness::outgoingBPS() = out;

    QLabel label;
    label.resize(651, 271);
    label.installEventFilter(DetailUiHelper::instance()->labelObject());
    RecordingDevice device(label.size());
    device.record(&label);
    // A reference into the device, valid as long as the device lives, here to the end of the test.
    const PaintRecord &e = device.engine.rec;

    // The name is drawn as it is, never read as markup; a byte that is not
    // UTF-8 as a replacement character.
    QCOMPARE(e.textAt(0, 61), QString::fromUtf16(u"<b>home</b> & co\uFFFD"));
    // Only the beginning is compared, so text after the minutes does not matter; the rates below
    // must match in full.
    QVERIFY2(e.textAt(0, 109).startsWith(time), qPrintable(e.textAt(0, 109)));
    QCOMPARE(e.textAt(0, 157), rates);
    QCOMPARE(e.textAt(210, 206), secured ? QStringLiteral("Secure") : QStringLiteral("No Secure"));

    // The loop checks what was drawn but would pass if nothing was, so the flags prove that the
    // outline and the bar did appear.
    bool outline = false;
    bool bar = false;
    for (const DrawnRect &r : e.rects) {
        if (r.rect == QRectF(0, 190, 200, 20) && r.outline == Qt::white && !r.fill.isValid())
            outline = true;
        if (r.fill.isValid()) {
            // The bar lies one pixel inside the 200 x 20 outline. Secured it fills the whole
            // inside, 198 x 18; open it is only 54 pixels wide.
            const QRectF expected = secured ? QRectF(1, 191, 198, 18) : QRectF(1, 191, 54, 18);
            const QColor colour = secured ? QColor(74, 143, 0) : QColor(255, 0, 0);
            // Every filled rectangle is compared, so any other filled area in the block fails the
            // test too.
            QCOMPARE(r.rect, expected);
            QCOMPARE(r.fill, colour);
            bar = true;
        }
    }
    QVERIFY(outline);
    QVERIFY(bar);
}

// An empty background means that the painter must draw nothing for that tab number. The last
// column tells whether the page carries the captions Save and Cancel.
void TestMainFramePainters::tabPages_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("captions");

    QTest::newRow("router state") << 0 << ":/images/r_state_c.png"
                                  << QStringList{"Router Name :", "LinkTime :", "LinkSpeed :", "Router Secure :"}
                                  << false;
    QTest::newRow("passwords") << 1 << ":/images/p_setting_c.png"
                               << QStringList{"Set Router Admin Password", "Set Router WiFi Password",
                                              "Old Password", "(Default: admin)", "New Password",
                                              "Confirm New Password"}
                               << true;
    QTest::newRow("settings") << 2 << ":/images/s_setting_c.png"
                              << QStringList{"Minimize When Window Closed", "AutoStart", "Auto Update"}
                              << true;
    // -1 is the id QButtonGroup reports while no button is checked, so the painter has to cope
    // with it.
    QTest::newRow("no tab") << -1 << QString() << QStringList() << false;
    QTest::newRow("hidden page") << 3 << QString() << QStringList() << false;
}

// Paints one page background by its tab number and compares the picture, the texts and, for some
// of them, the exact positions.
void TestMainFramePainters::tabPages()
{
    QFETCH(int, tab);
    QFETCH(QString, background);
    QFETCH(QStringList, texts);
    QFETCH(bool, captions);

    RecordingDevice device(QSize(911, 341));
    {
        // The inner block ends the painter before the record is read.
        QPainter painter(&device);
        DetailUiHelper::instance()->containtObject()->paintPage(&painter, tab);
    }
    const PaintRecord &e = device.engine.rec;
    if (background.isEmpty()) {
        QVERIFY(e.pixmaps.isEmpty());
        QVERIFY(e.texts.isEmpty());
        return;
    }
    // One picture per page, so the record must not contain a second one.
    QCOMPARE(e.pixmaps.size(), 1);
    QCOMPARE(e.pixmaps[0].target.topLeft(), QPointF(0, 0));
    QCOMPARE(e.pixmaps[0].image, resourceImage(background));
    for (const QString &t : texts)
        QVERIFY2(e.anyTextContains(t), qPrintable(t));
    if (tab == 0) {
        QCOMPARE(e.textAt(38, 61), QStringLiteral("Router Name :"));
        QCOMPARE(e.textAt(38, 205), QStringLiteral("Router Secure :"));
    }
    if (tab == 2)
        QCOMPARE(e.textAt(36, 136), QStringLiteral("AutoStart"));
    // An empty result stands for no text at this position, so the page without captions is checked
    // as well.
    QCOMPARE(e.textAt(675, 304), captions ? QStringLiteral("Save") : QString());
    QCOMPARE(e.textAt(738, 304), captions ? QStringLiteral("Cancel") : QString());
}

// Takes one button through normal, hover, selected, hover and normal again, and after each event
// compares the image drawn.
void TestMainFramePainters::imageButtonStates()
{
    QPushButton button;
    button.resize(75, 81);
    button.setProperty("bg", QStringLiteral("tick"));
    button.setProperty("UIText", QStringLiteral("-1"));
    button.installEventFilter(DetailUiHelper::instance()->bottomRightButtonObject());

    // Paints afresh at each call and returns the record by value, because the device ends with the
    // call.
    auto drawn = [&] {
        RecordingDevice device(button.size());
        device.record(&button);
        return device.engine.rec;
    };
    // The checks return from this lambda only: after a failure the test is marked as failed, but
    // the following steps still run.
    auto expectState = [&](const char *state) {
        const PaintRecord e = drawn();
        const QImage image = resourceImage(QStringLiteral(":/images/tick_%1.png").arg(QLatin1String(state)));
        QVERIFY(!image.isNull());
        QCOMPARE(e.pixmaps.size(), 1);
        QCOMPARE(e.pixmaps[0].image, image);
        // The image is centred sideways in the 75 pixel wide button and sits at the top. The
        // division is in whole numbers, so with an odd remainder the half pixel is dropped.
        QCOMPARE(e.pixmaps[0].target.topLeft(), QPointF((75 - image.width()) / 2, 0));
        // -1: no caption.
        QVERIFY(e.texts.isEmpty());
    };

    expectState("normal");
    QEvent enter(QEvent::Enter);
    // The button is never shown, so no real pointer can enter it; the events are sent by hand.
    QCoreApplication::sendEvent(&button, &enter);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    expectState("hover");
    QTest::mousePress(&button, Qt::LeftButton);
    expectState("selected");
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Releasing returns to hover, not to normal, because no leave event has come yet.
    expectState("hover");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
    expectState("normal");
}

// The caption of the first row needs two lines on a button 100 pixels wide; the other two fit on
// one.
void TestMainFramePainters::imageButtonCaption_data()
{
    QTest::addColumn<QString>("bg");
    QTest::addColumn<QString>("textId");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("rows");

    QTest::newRow("install") << "switch" << "120020" << "Install new router" << 2;
    QTest::newRow("console") << "advance" << "120021" << "Advanced" << 1;
    QTest::newRow("devices") << "attachdevice" << "120035" << "Attach Device" << 1;
}

// Each line of the caption is recorded as a text of its own, so position, colour and size are
// checked line by line.
void TestMainFramePainters::imageButtonCaption()
{
    QFETCH(QString, bg);
    QFETCH(QString, textId);
    QFETCH(QString, caption);
    QFETCH(int, rows);

    QPushButton button;
    button.resize(100, 96);
    button.setProperty("bg", bg);
    button.setProperty("UIText", textId);
    button.installEventFilter(DetailUiHelper::instance()->bottomRightButtonObject());
    RecordingDevice device(button.size());
    device.record(&button);
    const PaintRecord &e = device.engine.rec;
    QCOMPARE(e.pixmaps.size(), 1);
    QCOMPARE(e.pixmaps[0].image, resourceImage(QStringLiteral(":/images/%1_normal.png").arg(bg)));
    // Must come before the last check, which reads the first text without asking whether there is
    // one.
    QVERIFY(!e.texts.isEmpty());
    QStringList lines;
    for (const DrawnText &t : e.texts) {
        lines << t.text;
        QCOMPARE(t.colour, QColor(Qt::white));
        QCOMPARE(t.pixelSize, 14);
        // A caption too wide for one line wraps; no line runs past the sides.
        QVERIFY2(t.extent.left() >= 0 && t.extent.right() <= button.width(), qPrintable(t.text));
        QVERIFY2(t.extent.bottom() <= button.height(), qPrintable(t.text));
    }
    // Joining the lines with a space gives back the caption wherever it was broken, so the test
    // does not depend on the place of the break.
    QCOMPARE(lines.join(QLatin1Char(' ')), caption);
    QCOMPARE(e.texts.size(), rows);
    // Centred under the image, in the caption strip.
    QVERIFY(e.texts[0].pos.y() > 57 && e.texts[0].pos.y() <= 77);
}

// Two checkable tabs in an exclusive group share one painter, which has to keep the checked mark
// and the hover mark apart for each button.
void TestMainFramePainters::tabButtons()
{
    HeadButtonObject *painter = DetailUiHelper::instance()->headButtonObject();
    // Declared before the group, so it is destroyed after it and deletes the buttons, its
    // children, last.
    QWidget host;
    QButtonGroup group;
    QPushButton *tabs[2];
    const char *images[] = {":/images/r_state_h.png", ":/images/p_setting_h.png"};
    for (int i = 0; i < 2; ++i) {
        tabs[i] = new QPushButton(QStringLiteral("Tab %1").arg(i), &host);
        tabs[i]->setCheckable(true);
        tabs[i]->resize(294, 204);
        tabs[i]->setProperty("bg", QString::fromLatin1(images[i]));
        tabs[i]->installEventFilter(painter);
        group.addButton(tabs[i], i);
    }
    tabs[0]->setChecked(true);
    painter->setButtonGroup(&group);

    const QImage selected = resourceImage(QStringLiteral(":/images/selected.png"));
    const QImage hovered = resourceImage(QStringLiteral(":/images/selected2.png"));
    // Returns the marks drawn over the tab's card, that is all pixmaps after the first. If the
    // card or the title is wrong, it adds a null image, so the comparison by the caller fails for
    // that reason too.
    auto overlays = [&](int i) {
        RecordingDevice device(tabs[i]->size());
        device.record(tabs[i]);
        const PaintRecord &e = device.engine.rec;
        QList<QImage> out;
        for (int k = 1; k < e.pixmaps.size(); ++k)
            out << e.pixmaps[k].image;
        // The card itself and the title with its shadow, every time.
        if (e.pixmaps.value(0).image != resourceImage(QString::fromLatin1(images[i])))
            out << QImage();
        // The title is drawn three times, each one pixel further right and down: at (37, 50), in
        // black at (38, 51) and in grey at (39, 52).
        if (e.textAt(37, 50) != tabs[i]->text() || e.textAt(39, 52, QColor(100, 100, 100)) != tabs[i]->text()
            || e.textAt(38, 51, Qt::black) != tabs[i]->text())
            out << QImage();
        return out;
    };

    QCOMPARE(overlays(0), QList<QImage>{selected});
    QCOMPARE(overlays(1), QList<QImage>());
    // Hovering the other tab: it shows the hover mark, the checked one keeps its own.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(tabs[1], &enter);
    QCOMPARE(overlays(1), QList<QImage>{hovered});
    QCOMPARE(overlays(0), QList<QImage>{selected});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tabs[1], &leave);
    QCOMPARE(overlays(1), QList<QImage>());
    // The page painter follows the group.
    QCOMPARE(painter->buttonGroup()->checkedId(), 0);
    // The painter lives on after this test while the group is a local object, so the pointer must
    // be taken back.
    painter->setButtonGroup(nullptr);
}

// The track reaches from x = 37 to 93 and the knob is 20 wide: at 73 it touches the right end (73
// + 20 = 93), at 37 the left one.
void TestMainFramePainters::switches_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("knobX");
    QTest::addColumn<QColor>("track");

    QTest::newRow("on") << true << "Yes" << 73 << QColor(163, 214, 2);
    QTest::newRow("off") << false << "No" << 37 << QColor(211, 139, 112);
}

// Sorts the recorded rectangles by their fill colour: those in the track colour form the track,
// the white one is the knob.
void TestMainFramePainters::switches()
{
    QFETCH(bool, on);
    QFETCH(QString, caption);
    QFETCH(int, knobX);
    QFETCH(QColor, track);

    SwitchObject *painter = DetailUiHelper::instance()->switchObject();
    painter->retranslate();
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(on);
    button.resize(141, 23);
    button.installEventFilter(painter);
    RecordingDevice device(button.size());
    device.record(&button);
    const PaintRecord &e = device.engine.rec;

    QCOMPARE(e.texts.size(), 1);
    QCOMPARE(e.texts[0].pos, QPointF(0, 17));
    QCOMPARE(e.texts[0].text, caption);
    QList<QRectF> trackParts;
    QRectF knob;
    for (const DrawnRect &r : e.rects) {
        if (r.fill == track)
            trackParts << r.rect;
        else if (r.fill == Qt::white)
            knob = r.rect;
    }
    // The first four parts make a frame of 56 x 22 with sides 2 pixels thick; the fifth fills its
    // inside, leaving a gap of 2 pixels all round. The list is compared in drawing order.
    QCOMPARE(trackParts, (QList<QRectF>{QRectF(37, 0, 56, 2), QRectF(37, 20, 56, 2), QRectF(37, 2, 2, 18),
                                        QRectF(91, 2, 2, 18), QRectF(41, 4, 48, 14)}));
    QCOMPARE(knob, QRectF(knobX, 0, 20, 22));
}

// Reloading must bring the sheet back from the resources without making a new helper.
void TestMainFramePainters::styleSheetReload()
{
    DetailUiHelper *helper = DetailUiHelper::instance();
    QFile file(QStringLiteral(":/qss/app.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    // Emptied first, so that the sheet found afterwards can only come from the reload.
    qApp->setStyleSheet(QString());
    // What the "Reload Qss" action runs: the same helper, the sheet again.
    AppHarness::app().onReloadQss();
    QCOMPARE(DetailUiHelper::instance(), helper);
    QCOMPARE(qApp->styleSheet(), sheet);
    QVERIFY(sheet.contains(QLatin1String("QPushButton[UIClass~=wbutton]")));
    // Every image the sheet names is in the resources.
    const QRegularExpression url(QStringLiteral("url\\((:/[^)]+)\\)"));
    for (auto it = url.globalMatch(sheet); it.hasNext();) {
        const QString path = it.next().captured(1);
        // A pixmap is null when the file is absent or cannot be read as an image, so both cases
        // are caught.
        QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
    }
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestMainFramePainters, SlotCountingApp>(argc, argv, kitParts());
}
#include "tst_mainframe_painters.moc"
