#pragma once

#include <QByteArray>
#include <QString>

// Text that came as bytes which need not be UTF-8 (a WiFi name is up to 32
// arbitrary bytes). Every byte that is not part of valid UTF-8 is kept in
// the QString as the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), so the
// layers keep passing QString and the bytes come back exactly. Valid UTF-8
// never decodes to a lone surrogate, so the mapping is unambiguous.
namespace RawText {

// Valid UTF-8 as its characters, every other byte escaped.
QString decode(const QByteArray &bytes);
// The exact bytes of decode()'s text; other text as UTF-8 (a lone surrogate
// that no byte stands for becomes U+FFFD).
QByteArray encode(const QString &text);
// True when the text holds a byte that is not UTF-8.
bool hasRawBytes(const QString &text);
// For people: every escaped byte shown as U+FFFD.
QString display(const QString &text);
// For one log line: escaped bytes as \xNN, control characters and line
// separators escaped, a backslash doubled (see logSafe).
QString forLog(const QString &text);

} // namespace RawText
