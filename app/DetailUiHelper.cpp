/*
 * Draws the main frame's widgets from event filters instead of widget subclasses. A filter that
 * returns true for a paint event replaces the widget's own painting, while one that returns false
 * lets the widget paint afterwards, on top. Texts are fetched by number from the application at
 * each paint, except the switch texts, which are kept until retranslate(). Hover and press state
 * is shared between the filters through two globals.
 */
#include "app/DetailUiHelper.h"

#include "app/Plovane.h"

#include "base/RawText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <cmath>

// The pointer is compared with the button being painted and never dereferenced. The pressed flag
// is one for all image buttons, so it means something only together with the hovered button.
QWidget *g_hoveredButton = nullptr;
bool g_buttonPressed = false;

namespace {

// Without an application object the result is a null string, and the painters draw no text for it.
QString text(int id)
{
    const Plovane *app = Plovane::instance();
    return app ? app->text(id) : QString();
}

// Images are painted on every repaint; keep the decoded ones.
QPixmap image(const QString &path)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        // The path is the cache key. The cache may drop entries when it is full; the image is then
        // simply loaded again.
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

// A negative weight keeps the painter's current one. The font stays set for later calls, since the
// text functions below save and restore the painter around their own changes.
void setPixelFont(QPainter *painter, int pixels, int weight = -1)
{
    QFont font = painter->font();
    font.setPixelSize(pixels);
    if (weight >= 0)
        font.setWeight(QFont::Weight(weight));
    painter->setFont(font);
}

// Enter and leave: the pointing hand and the hover mark follow the mouse.
bool trackHover(QWidget *button, QEvent *event)
{
    // Returns true when the event was an enter or a leave. The calling filters still return false
    // for those, so the button handles them as well. update() is needed because the hover state
    // selects a different image.
    if (event->type() == QEvent::Enter) {
        button->setCursor(Qt::PointingHandCursor);
        g_hoveredButton = button;
        button->update();
        return true;
    }
    if (event->type() == QEvent::Leave) {
        button->setCursor(Qt::ArrowCursor);
        g_hoveredButton = nullptr;
        button->update();
        return true;
    }
    return false;
}

} // namespace

void drawShadowText(QPainter *painter, int x, int y, const QString &text, bool shadow)
{
    painter->save();
    painter->setBackgroundMode(Qt::TransparentMode);
    // Drawn from back to front, so the white text ends on top: for (37, 50), grey goes to (39,
    // 52), black to (38, 51) and white to (37, 50).
    if (shadow) {
        painter->setPen(QColor(100, 100, 100));
        painter->drawText(x + 2, y + 2, text);
        painter->setPen(QColor(0, 0, 0));
        painter->drawText(x + 1, y + 1, text);
    }
    painter->setPen(QColor(255, 255, 255));
    painter->drawText(x, y, text);
    painter->restore();
}

void drawTextInRect(QPainter *painter, const QRect &rect, const QString &text, int flags)
{
    painter->save();
    painter->setBackgroundMode(Qt::TransparentMode);
    painter->setPen(QColor(255, 255, 255));
    painter->drawText(rect, flags, text);
    painter->restore();
}

// ------------------------------------------------------------------ tabs

HeadButtonObject::HeadButtonObject(QObject *parent) : QObject(parent) {}

void HeadButtonObject::setButtonGroup(QButtonGroup *group)
{
    m_buttonGroup = group;
}

QButtonGroup *HeadButtonObject::buttonGroup() const
{
    return m_buttonGroup;
}

bool HeadButtonObject::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button)
        return false;
    if (trackHover(button, event))
        return false;
    if (event->type() != QEvent::Paint)
        return false;

    QPainter painter(button);
    // For tab buttons the "bg" property is the complete image path, unlike for the image buttons
    // further down, where it is a part of the file name.
    painter.drawPixmap(0, 0, image(button->property("bg").toString()));
    // The checked mark wins over the hover mark, so a checked tab looks the same with the mouse on
    // it.
    if (button->isChecked())
        painter.drawPixmap(0, 0, image(QStringLiteral(":/images/selected.png")));
    else if (g_hoveredButton == button)
        painter.drawPixmap(0, 0, image(QStringLiteral(":/images/selected2.png")));
    setPixelFont(&painter, 22);
    drawShadowText(&painter, 37, 50, button->text(), true);
    // Stops the event here, or QPushButton would paint itself over the tab.
    return true;
}

// ------------------------------------------------------------- tab pages

ContaintObject::ContaintObject(QObject *parent) : QObject(parent) {}

bool ContaintObject::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    const QButtonGroup *group = DetailUiHelper::instance()->headButtonObject()->buttonGroup();
    // checkedId() is also -1 when no button is checked, so both cases reach paintPage() as a tab
    // it draws nothing for.
    const int tab = group ? group->checkedId() : -1;
    QPainter painter(static_cast<QWidget *>(watched));
    paintPage(&painter, tab);
    // The painter ends on return, before the widget's own paint handling begins.
    return false;
}

void ContaintObject::paintPage(QPainter *painter, int tab)
{
    static const char *const backgrounds[] = {":/images/r_state_c.png", ":/images/p_setting_c.png",
                                              ":/images/s_setting_c.png"};
    // The tab number is the button's id in the group and indexes the table above, so the ids have
    // to be 0, 1 and 2 in the order of these images.
    if (tab < 0 || tab > 2)
        return;
    painter->drawPixmap(0, 0, image(QString::fromLatin1(backgrounds[tab])));

    if (tab == 0) {
        setPixelFont(painter, 22, QFont::Light);
        const int ids[] = {120010, 120011, 120029, 120012};
        // Baselines 48 pixels apart; the first three are the same numbers that LabelObject uses
        // for its values.
        const int ys[] = {61, 109, 157, 205};
        for (int i = 0; i < 4; ++i)
            drawShadowText(painter, 38, ys[i], text(ids[i]), false);
        return;
    }

    if (tab == 1) {
        const int leftTop = Qt::AlignLeft | Qt::AlignTop;
        const int rightMiddle = Qt::AlignRight | Qt::AlignVCenter;
        struct Caption
        {
            int id;
            QRect rect;
            int flags;
            int pixels;
        };
        // 120008 and 120009 are listed twice, once for each block of rows: at 75 and 107, and
        // again at 226 and 258. The right-aligned captions of the left column end at the same
        // edge, 20 + 200 = 220, whatever their length in the current language.
        const Caption captions[] = {
            {120003, QRect(38, 146, 400, 30), leftTop, 22},
            {120004, QRect(38, 27, 400, 30), leftTop, 22},
            {120007, QRect(20, 194, 200, 20), rightMiddle, 15},
            {120036, QRect(470, 194, 200, 20), rightMiddle, 15},
            {120008, QRect(20, 226, 200, 20), rightMiddle, 15},
            {120009, QRect(20, 258, 200, 20), rightMiddle, 15},
            {120008, QRect(20, 75, 200, 20), rightMiddle, 15},
            {120009, QRect(20, 107, 200, 20), rightMiddle, 15},
        };
        int pixels = -1;
        for (const Caption &c : captions) {
            // The font is changed only where the size differs from the previous caption. Starting
            // from -1, the list as ordered sets it twice, to 22 and then to 15.
            if (c.pixels != pixels) {
                pixels = c.pixels;
                setPixelFont(painter, pixels);
            }
            drawTextInRect(painter, c.rect, text(c.id), c.flags);
        }
        drawButtonCaptions(painter);
        return;
    }

    // Tabs 0 and 1 have returned by now, so this is tab 2.
    const int ids[] = {120022, 120025, 120026};
    const int ys[] = {78, 136, 194};
    for (int i = 0; i < 3; ++i) {
        setPixelFont(painter, 22);
        drawShadowText(painter, 36, ys[i], text(ids[i]), false);
    }
    drawButtonCaptions(painter);
}

// Shared by tabs 1 and 2; tab 0 returns without it. The size set here stays on the painter, so it
// is called last.
void ContaintObject::drawButtonCaptions(QPainter *painter)
{
    setPixelFont(painter, 18);
    drawShadowText(painter, 675, 304, text(120038), false);
    drawShadowText(painter, 738, 304, text(120039), false);
}

// ---------------------------------------------------------- status block

LabelObject::LabelObject(QObject *parent) : QObject(parent) {}

bool LabelObject::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    const Plovane *app = Plovane::instance();
    if (!app)
        return false;

    QPainter painter(static_cast<QWidget *>(watched));
    setPixelFont(&painter, 22);

    const int minutes = app->uptimeMinutes();
    drawShadowText(&painter, 0, 61, RawText::display(app->wifiName()), false);
    // Whole hours and the minutes left over: 135 minutes give 2 and 15. The two-argument arg()
    // replaces both places in one pass.
    drawShadowText(&painter, 0, 109,
                   text(120028).arg(QString::number(minutes / 60), QString::number(minutes % 60)),
                   false);
    // Divided by 1024 and shown with two decimals, so 1536 becomes "1.50".
    drawShadowText(&painter, 0, 157,
                   text(120030).arg(QString::number(app->incomingBPS() / 1024, 'f', 2),
                                    QString::number(app->outgoingBPS() / 1024, 'f', 2)),
                   false);

    const bool secured = app->wifiSecurity();
    painter.setPen(QColor(255, 255, 255));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 190, 200, 20));
    // The fill has two fixed lengths inside the 200-pixel frame: 198 pixels of green when secured,
    // 54 of red when not. It does not measure the password.
    if (secured)
        painter.fillRect(QRect(1, 191, 198, 18), QColor(74, 143, 0));
    else
        painter.fillRect(QRect(1, 191, 54, 18), QColor(255, 0, 0));
    drawShadowText(&painter, 210, 206, text(secured ? 120013 : 120014), false);
    return false;
}

// --------------------------------------------------------- image buttons

BottomRightButtonObject::BottomRightButtonObject(QObject *parent) : QObject(parent) {}

bool BottomRightButtonObject::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button)
        return false;
    if (trackHover(button, event))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The press and release events are passed on with false, so the button still produces its
        // clicks.
        g_buttonPressed = true;
        button->update();
        return false;
    case QEvent::MouseButtonRelease:
        g_buttonPressed = false;
        button->update();
        return false;
    case QEvent::Paint:
        break;
    default:
        return false;
    }

    QString state = QStringLiteral("normal");
    // Pressed is shown just for the hovered button, as the flag does not say which one is held. A
    // "bg" of "x" gives ":/images/x_normal.png", "x_hover.png" or "x_selected.png", so each such
    // button needs all three images.
    if (g_hoveredButton == button)
        state = g_buttonPressed ? QStringLiteral("selected") : QStringLiteral("hover");
    const QPixmap pixmap =
        image(QStringLiteral(":/images/%1_%2.png").arg(button->property("bg").toString(), state));

    QPainter painter(button);
    // Centres the image; floor() also rounds down when the image is the wider one: 50 - 57 gives
    // -3.5 and so -4, where a plain cast would give -3.
    const int x = int(std::floor((button->width() - pixmap.width()) / 2.0));
    painter.drawPixmap(x, 0, pixmap);
    const int captionId = button->property("UIText").toInt();
    // A negative UIText leaves the caption out. A missing property reads as 0 and still looks up a
    // text.
    if (captionId >= 0) {
        // a caption wider than the button wraps onto a second line below
        // the image rather than running past the button's sides
        setPixelFont(&painter, 14);
        drawTextInRect(&painter, QRect(0, 57, button->width(), button->height() - 57),
                       text(captionId), Qt::AlignHCenter | Qt::TextWordWrap);
    }
    return true;
}

// -------------------------------------------------------------- switches

SwitchObject::SwitchObject(QObject *parent) : QObject(parent) {}

// Has to run once before the first paint and again after a language change: the filter paints
// these stored strings, which are null until then.
void SwitchObject::retranslate()
{
    m_checkedText = text(110005);
    m_uncheckedText = text(110006);
}

bool SwitchObject::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button || event->type() != QEvent::Paint)
        return false;

    const bool on = button->isChecked();
    QPainter painter(button);
    setPixelFont(&painter, 18);
    painter.drawText(0, 17, on ? m_checkedText : m_uncheckedText);

    const QColor track = on ? QColor(163, 214, 2) : QColor(211, 139, 112);
    // Four bars form a frame 56 wide and 22 high, starting at x 37; the fifth rectangle is the
    // body, set off from the frame by a 2-pixel gap on each side.
    const QRect parts[] = {QRect(37, 0, 56, 2), QRect(37, 20, 56, 2), QRect(37, 2, 2, 18),
                           QRect(91, 2, 2, 18), QRect(41, 4, 48, 14)};
    for (const QRect &r : parts)
        painter.fillRect(r, track);
    // The knob is painted last to cover the track. It is 20 wide, so on puts it at 73 to 92, flush
    // with the right edge, and off at 37 to 56, flush with the left.
    painter.fillRect(QRect(on ? 73 : 37, 0, 20, 22), QColor(255, 255, 255));
    return true;
}

// ----------------------------------------------------------------- helper

DetailUiHelper::DetailUiHelper()
    : QObject(nullptr),
      m_headButtonObject(new HeadButtonObject(this)),
      m_containtObject(new ContaintObject(this)),
      m_labelObject(new LabelObject(this)),
      m_bottomRightButtonObject(new BottomRightButtonObject(this)),
      m_switchObject(new SwitchObject(this))
{
}

DetailUiHelper *DetailUiHelper::instance()
{
    // Lives until the process ends, like the style it applies.
    static DetailUiHelper *helper = new DetailUiHelper;
    return helper;
}

// Needs the QApplication to exist. If the resource cannot be opened, an empty sheet is set, which
// removes the one applied before.
void DetailUiHelper::applyStyleSheet()
{
    QString sheet;
    QFile file(QStringLiteral(":/qss/app.qss"));
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    qApp->setStyleSheet(sheet);
}
