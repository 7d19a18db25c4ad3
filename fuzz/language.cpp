// The language file loader on any bytes, read as the application reads its
// files (text mode, encoding from the byte-order mark).
#include "fuzz/FuzzCheck.h"

#include "app/LanguageTexts.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    FUZZ_CHECK(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<int, QString> texts;
    readLanguageTexts(buffer, texts);

    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        // A text is one line's rest: no line end in it, empty rather than null.
        FUZZ_CHECK(!it.value().isNull());
        FUZZ_CHECK(!it.value().contains(QLatin1Char('\n')));
    }
    FUZZ_CHECK(texts.size() <= bytes.count('='));

    // Reading the same file again over the map changes nothing, and an id
    // that the file does not name keeps its text.
    const bool sentinelFree = texts.isEmpty() || texts.lastKey() < std::numeric_limits<int>::max();
    const int sentinel = texts.isEmpty() ? 1 : (sentinelFree ? texts.lastKey() + 1 : 0);
    QMap<int, QString> again = texts;
    if (sentinelFree)
        again.insert(sentinel, QStringLiteral("kept"));
    QBuffer second(&bytes);
    FUZZ_CHECK(second.open(QIODevice::ReadOnly | QIODevice::Text));
    readLanguageTexts(second, again);
    if (sentinelFree) {
        FUZZ_CHECK(again.value(sentinel) == QLatin1String("kept"));
        again.remove(sentinel);
    }
    FUZZ_CHECK(again == texts);
    return 0;
}
