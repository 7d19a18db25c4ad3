/*
 * Checks that RawText turns bytes into a QString and back without loss, even when they are not
 * UTF-8. decode() keeps each invalid byte as one lone low surrogate, which encode() turns back
 * into the byte, display() shows as U+FFFD and forLog() writes as a hex escape. Fixed rows compare
 * all these forms, and two loops then test the round trip for single high bytes and for
 * pseudo-random arrays.
 */
#include "base/RawText.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The escape of one byte that is not UTF-8.
QString esc(int byte)
{
    // Byte 0xFF becomes U+DCFF. Valid UTF-8 never decodes to a lone surrogate, so an escape cannot
    // be mistaken for real text.
    return QString(QChar(char16_t(0xDC00 + byte)));
}

} // namespace

class TestRawText : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void everyHighByteAlone();
    void arbitraryBytesRoundTrip();
};

void TestRawText::forms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("log");
    const QString fffd(QChar(0xFFFD));
    const QString cafe = QString::fromUtf8("caf\xC3\xA9");
    const QString han = QString::fromUtf8("\xE4\xB8\xAD");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("plain ASCII") << QByteArray("tamrix_new") << "tamrix_new" << "tamrix_new" << "tamrix_new";
    QTest::newRow("valid UTF-8, two to four bytes")
        << QByteArray("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80") << cafe + ' ' + han + ' ' + emoji
        << cafe + ' ' + han + ' ' + emoji << cafe + ' ' + han + ' ' + emoji;
    // The literal is split before the b, which is a hex digit and would otherwise be read as part
    // of \xFE.
    QTest::newRow("invalid bytes between valid ones")
        << QByteArray("a\xFF\xC3\xA9\xFE" "b") << "a" + esc(0xFF) + QChar(0xE9) + esc(0xFE) + "b"
        << "a" + fffd + QChar(0xE9) + fffd + "b" << "a\\xff" + QString(QChar(0xE9)) + "\\xfeb";
    QTest::newRow("sequence cut short, then ASCII")
        << QByteArray("\xE4\xB8" "A") << esc(0xE4) + esc(0xB8) + "A" << fffd + fffd + "A" << "\\xe4\\xb8A";
    // C0 AF would be a two-byte form of the slash, but UTF-8 allows only the shortest form, so
    // both bytes are kept raw.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << esc(0xC0) + esc(0xAF) << fffd + fffd
                                    << "\\xc0\\xaf";
    // Read as a character, ED B2 80 would be U+DC80, the escape of byte 0x80, and encode() would
    // return one byte for three.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xB2\x80") << esc(0xED) + esc(0xB2) + esc(0x80)
                                       << fffd + fffd + fffd << "\\xed\\xb2\\x80";
    // These four bytes would be U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                     << esc(0xF4) + esc(0x90) + esc(0x80) + esc(0x80) << fffd + fffd + fffd + fffd
                                     << "\\xf4\\x90\\x80\\x80";
    QTest::newRow("backslash and controls stay distinct from escapes")
        << QByteArray("\\xff\x1b\n\xff") << "\\xff\x1b\n" + esc(0xFF) << "\\xff\x1b\n" + fffd
        << "\\\\xff\\x1b\\n\\xff";
}

void TestRawText::forms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, display);
    QFETCH(QString, log);
    const QString decoded = RawText::decode(bytes);
    QCOMPARE(decoded, text);
    QCOMPARE(RawText::encode(decoded), bytes);
    // Qt replaces invalid bytes by U+FFFD, so for these rows its round trip changes the input just
    // when it holds raw bytes.
    QCOMPARE(RawText::hasRawBytes(decoded), bytes != QString::fromUtf8(bytes).toUtf8());
    QCOMPARE(RawText::display(decoded), display);
    QCOMPARE(RawText::forLog(decoded), log);
}

void TestRawText::everyHighByteAlone()
{
    // No byte from 0x80 up is valid UTF-8 alone, and the x and y show that its neighbours are left
    // as they are.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QByteArray bytes("x" + QByteArray(1, char(b)) + "y");
        const QString text = RawText::decode(bytes);
        QVERIFY2(text == "x" + esc(b) + "y", qPrintable(QString::number(b, 16)));
        QVERIFY2(RawText::encode(text) == bytes, qPrintable(QString::number(b, 16)));
        QVERIFY2(RawText::forLog(text) == QStringLiteral("x\\x%1y").arg(b, 2, 16), qPrintable(QString::number(b, 16)));
    }
}

// Any 32 bytes come back exactly; valid UTF-8 reads as Qt reads it.
void TestRawText::arbitraryBytesRoundTrip()
{
    // The fixed seed gives the same arrays in every run, so a failure can be repeated.
    QRandomGenerator rng(0x5eed);
    for (int round = 0; round < 5000; ++round) {
        // bounded(33) gives 0 to 32, so empty arrays are tried too.
        QByteArray bytes(int(rng.bounded(33)), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        const QString text = RawText::decode(bytes);
        QVERIFY2(RawText::encode(text) == bytes, bytes.toHex().constData());
        // Only text without escapes can be compared with Qt, which would put U+FFFD where decode()
        // keeps the byte.
        if (!RawText::hasRawBytes(text))
            QVERIFY2(text == QString::fromUtf8(bytes), bytes.toHex().constData());
    }
}

QTEST_GUILESS_MAIN(TestRawText)
#include "tst_rawtext.moc"
