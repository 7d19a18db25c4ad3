#include "app/LanguageTexts.h"

#include <QIODevice>
#include <QTextStream>

void readLanguageTexts(QIODevice &device, QMap<int, QString> &texts)
{
    QTextStream in(&device);
    in.setEncoding(QStringConverter::Utf8);
    in.setAutoDetectUnicode(true); // the byte-order mark is not part of the first line
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 1)
            continue;
        bool ok = false;
        const int id = line.left(eq).toInt(&ok, 10);
        if (!ok)
            continue;
        // Taken whole: trailing blanks and further "=" belong to the text.
        QString text = line.mid(eq + 1);
        if (text.isNull())
            text = QStringLiteral("");
        texts.insert(id, text);
    }
}
