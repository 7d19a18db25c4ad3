#include "DetailUiHelper.h"

#include <QApplication>
#include <QFile>

DetailUiHelper::DetailUiHelper() : QObject(nullptr) {}

DetailUiHelper *DetailUiHelper::instance()
{
    // Lives until the process ends, like the style it applies.
    static DetailUiHelper *helper = new DetailUiHelper;
    return helper;
}

void DetailUiHelper::applyStyleSheet()
{
    QString sheet;
    QFile file(QStringLiteral(":/qss/app.qss"));
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    qApp->setStyleSheet(sheet);
}
