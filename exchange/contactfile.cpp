#include "exchange/contactfile.h"

#include "exchange/csvreader.h"
#include "exchange/vcardparser.h"
#include "exchange/vcardreader.h"

#include <QStringDecoder>

namespace ferncard::exchange {
namespace {

// UTF-16 files (some Windows programs write them) as UTF-8; others as they are.
QByteArray asUtf8(QByteArrayView bytes, bool* converted)
{
    *converted = false;
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF"))
        return {};
    QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    *converted = true;
    return QString(decoder(bytes.sliced(2))).toUtf8();
}

bool startsWithCard(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    constexpr QByteArrayView Begin = "BEGIN:VCARD";
    return bytes.size() - i >= Begin.size() && equalsUpper(bytes.sliced(i, Begin.size()), Begin);
}

} // namespace

FileFormat detectFormat(QByteArrayView bytes)
{
    bool converted = false;
    const QByteArray utf8 = asUtf8(bytes, &converted);
    return startsWithCard(converted ? QByteArrayView(utf8) : bytes) ? FileFormat::VCard : FileFormat::Csv;
}

ReadResult readContactFile(QByteArrayView bytes, LanguageCode code)
{
    bool converted = false;
    const QByteArray utf8 = asUtf8(bytes, &converted);
    const QByteArrayView content = converted ? QByteArrayView(utf8) : bytes;
    if (startsWithCard(content))
        return readVCards(content, code);
    return readCsv(bytes, code);
}

} // namespace ferncard::exchange
