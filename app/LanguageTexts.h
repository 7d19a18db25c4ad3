#pragma once

#include <QMap>
#include <QString>

class QIODevice;

// Reads the "id=text" lines of one language file from an open device into
// `texts`; a later line of an id replaces the earlier one, lines of any other
// form are skipped. The device decides the line ends (text mode reads CR LF
// as one); a UTF-8 byte-order mark is not part of the first line.
void readLanguageTexts(QIODevice &device, QMap<int, QString> &texts);
