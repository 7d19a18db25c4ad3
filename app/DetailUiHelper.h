#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QButtonGroup;
class QPainter;
class QRect;
class QWidget;

// Shared by the painters: white text, optionally over a two-step shadow.
void drawShadowText(QPainter *painter, int x, int y, const QString &text, bool shadow);
void drawTextInRect(QPainter *painter, const QRect &rect, const QString &text, int flags);

// The tab or image button under the mouse, and whether the mouse is held
// down on an image button.
extern QWidget *g_hoveredButton;
extern bool g_buttonPressed;

// Paints the main frame's three tab buttons.
class HeadButtonObject : public QObject
{
    Q_OBJECT
public:
    explicit HeadButtonObject(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The frame owns the group; a frame that is gone leaves no tab checked.
    void setButtonGroup(QButtonGroup *group);
    QButtonGroup *buttonGroup() const;

private:
    QPointer<QButtonGroup> m_buttonGroup;
};

// Paints the background and captions of the current tab page.
class ContaintObject : public QObject
{
    Q_OBJECT
public:
    explicit ContaintObject(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintPage(QPainter *painter, int tab);
    void drawButtonCaptions(QPainter *painter);
};

// Paints the router status block.
class LabelObject : public QObject
{
    Q_OBJECT
public:
    explicit LabelObject(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Paints the image buttons in their normal, hover and pressed states.
class BottomRightButtonObject : public QObject
{
    Q_OBJECT
public:
    explicit BottomRightButtonObject(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Paints the on/off switches.
class SwitchObject : public QObject
{
    Q_OBJECT
public:
    explicit SwitchObject(QObject *parent);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void retranslate();

private:
    QString m_checkedText;
    QString m_uncheckedText;
};

// The process-wide helper of the look: applies the application style sheet
// and owns the main frame's painters.
class DetailUiHelper : public QObject
{
    Q_OBJECT
public:
    static DetailUiHelper *instance();
    void applyStyleSheet();

    HeadButtonObject *headButtonObject() const { return m_headButtonObject; }
    ContaintObject *containtObject() const { return m_containtObject; }
    LabelObject *labelObject() const { return m_labelObject; }
    BottomRightButtonObject *bottomRightButtonObject() const { return m_bottomRightButtonObject; }
    SwitchObject *switchObject() const { return m_switchObject; }

private:
    DetailUiHelper();

    HeadButtonObject *m_headButtonObject;
    ContaintObject *m_containtObject;
    LabelObject *m_labelObject;
    BottomRightButtonObject *m_bottomRightButtonObject;
    SwitchObject *m_switchObject;
};
