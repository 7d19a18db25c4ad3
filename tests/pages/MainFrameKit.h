// Shared pieces of the main frame tests: an application object with the
// real pages and English texts, pages that only record how they were
// opened, and a paint device that records what the painters draw.
#pragma once

#include "tests/support/AppHarness.h"
#include "tests/support/SlotCountingApp.h"
#include "app/AppPage.h"
#include "app/AppService.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPixmap>
#include <QSettings>
#include <QTest>

// Every page opened as a popup during a test: its name and parameters.
struct OpenedPage
{
    QString name;
    QVariantMap params;
};

inline QList<OpenedPage> &openedPages()
{
    static QList<OpenedPage> pages;
    return pages;
}

// Stands in for a popup page of another area: it records and shows nothing
// of its own, so a test sees what the main frame asked for.
template <const char *Name>
class RecordingPage : public AppPage
{
public:
    void onLoad(const QVariantMap &params) override
    {
        openedPages().append({QString::fromLatin1(Name), params});
    }
};

inline const char kAppMessage[] = "AppMessage";
inline const char kAppWait[] = "AppWait";
inline const char kWlanSecurity[] = "RouterWlanSecurity";
inline const char kInstallConfirm[] = "InstallConfirm";

// The message ids shown so far, in order.
inline QList<int> shownMessages()
{
    QList<int> ids;
    for (const OpenedPage &p : openedPages())
        if (p.name == QLatin1String(kAppMessage))
            ids << p.params.value(QStringLiteral("stringId")).toInt();
    return ids;
}

// A form of a popup the recording pages use when the real one is missing.
inline bool hasForm(const char *name)
{
    return QFile::exists(QStringLiteral(":/ui/%1.ui").arg(QLatin1String(name)));
}

// The application object as start-up leaves it for the pages: English
// texts, the page service, the main window and the loader with every
// registered page, the popups of other areas replaced by recorders; the
// router check a closed page posts is counted, not run.
inline AppHarness::Parts kitParts()
{
    AppHarness::Parts parts = AppHarness::realPages();
    parts.bean = false;
    parts.pages = [](AppUILoader *loader) {
        loader->registerPageClass(QStringLiteral("UIAppMessage"),
                                  [] () -> AppPage * { return new RecordingPage<kAppMessage>; });
        loader->registerPageClass(QStringLiteral("UIAppWait"),
                                  [] () -> AppPage * { return new RecordingPage<kAppWait>; });
        loader->registerPageClass(QStringLiteral("UIRouterWlanSecurity"),
                                  [] () -> AppPage * { return new RecordingPage<kWlanSecurity>; });
        loader->registerPageClass(QStringLiteral("UIInstallConfirm"),
                                  [] () -> AppPage * { return new RecordingPage<kInstallConfirm>; });
    };
    parts.standIns = {QStringLiteral("onNetworkConnectionChanged")};
    return parts;
}

inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ------------------------------------------------------------ recording

struct DrawnText
{
    QPointF pos;
    QString text;
    QColor colour;
    int pixelSize;
    QRectF extent; // where the text lies
};

struct DrawnRect
{
    QRectF rect;
    QColor fill;    // invalid: no fill
    QColor outline; // invalid: no outline
};

struct DrawnPixmap
{
    QRectF target;
    QImage image;
};

// What the painters drew, in order.
struct PaintRecord
{
    // The text drawn at that point in that colour, if any.
    QString textAt(int x, int y, const QColor &colour = Qt::white) const
    {
        QString out;
        for (const DrawnText &t : texts)
            if (t.pos.toPoint() == QPoint(x, y) && t.colour == colour)
                out += t.text;
        return out;
    }
    bool anyTextContains(const QString &part) const
    {
        for (const DrawnText &t : texts)
            if (t.text.contains(part))
                return true;
        return false;
    }

    QList<DrawnText> texts;
    QList<DrawnRect> rects;
    QList<DrawnPixmap> pixmaps;
};

// Records the painters' calls instead of drawing them.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyFont)
            m_font = state.font();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &) override
    {
        rec.pixmaps.append({m_transform.mapRect(r), pm.toImage()});
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // across the advance, and from the top to the bottom of the glyphs' ink
        const QRectF ink = QFontMetricsF(item.font()).tightBoundingRect(item.text());
        const QRectF box(p.x(), p.y() + ink.top(), item.width(), ink.height());
        rec.texts.append({m_transform.map(p), item.text(), m_pen.color(), m_font.pixelSize(),
                          m_transform.mapRect(box)});
    }
    void drawRects(const QRectF *r, int count) override
    {
        for (int i = 0; i < count; ++i) {
            rec.rects.append({m_transform.mapRect(r[i]),
                          m_brush.style() == Qt::NoBrush ? QColor() : m_brush.color(),
                          m_pen.style() == Qt::NoPen ? QColor() : m_pen.color()});
        }
    }
    void drawRects(const QRect *r, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF f(r[i]);
            drawRects(&f, 1);
        }
    }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawLines(const QLineF *, int) override {}

    PaintRecord rec;

private:
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    QTransform m_transform;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine *paintEngine() const override { return &engine; }

    // Renders the widget alone (no children, no background) onto the record.
    void record(QWidget *widget) { widget->render(this, QPoint(), QRegion(), QWidget::RenderFlags()); }

    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize m_size;
};

// The image a painter should have drawn for that resource.
inline QImage resourceImage(const QString &path)
{
    return QPixmap(path).toImage();
}
