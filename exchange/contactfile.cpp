#include "exchange/contactfile.h"

#include "exchange/csvreader.h"
#include "exchange/csvrowreader.h"
#include "exchange/textdecoding.h"
#include "exchange/vcardparser.h"
#include "exchange/vcardreader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <cstring>
#include <memory>

namespace ferncard::exchange {
namespace {

bool isUtf16(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// UTF-16 files (some Windows programs write them) as UTF-8; others as they are.
QByteArray asUtf8(QByteArrayView bytes, bool* converted)
{
    *converted = false;
    if (!isUtf16(bytes))
        return {};
    QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    *converted = true;
    return QString(decoder(bytes.sliced(2))).toUtf8();
}

// Whether the input begins with BEGIN:VCARD, after any UTF-8 byte-order mark
// and blanks; reads no further than that needs.
bool startsWithCard(ByteWindow& window)
{
    const auto byteAt = [&](qint64 offset) -> int {
        while (offset >= window.end())
            if (!window.fill())
                return -1;
        return static_cast<unsigned char>(*window.at(offset));
    };
    qint64 i = 0;
    if (byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF)
        i = 3;
    for (int c = byteAt(i); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = byteAt(++i))
        window.keepFrom(i);
    constexpr QByteArrayView Begin = "BEGIN:VCARD";
    return byteAt(i + Begin.size() - 1) >= 0 && equalsUpper(QByteArrayView(window.at(i), Begin.size()), Begin);
}

bool startsWithCard(QByteArrayView bytes)
{
    ByteWindow window(bytes);
    return startsWithCard(window);
}

// Reads a file from its start, as UTF-8 when it is UTF-16.
ByteReader fileReader(QIODevice& device)
{
    const QByteArray head = device.peek(2);
    if (!isUtf16(head))
        return [&device](char* into, qint64 max) { return device.read(into, max); };
    device.read(2); // the byte-order mark
    struct Converting {
        QStringDecoder decoder;
        QByteArray utf8;
        qsizetype given = 0;
    };
    auto state = std::make_shared<Converting>();
    state->decoder =
        QStringDecoder(head.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return [&device, state](char* into, qint64 max) -> qint64 {
        while (state->given >= state->utf8.size()) {
            QByteArray raw(ByteWindow::DefaultChunk, Qt::Uninitialized);
            const qint64 read = device.read(raw.data(), raw.size());
            if (read <= 0)
                return read;
            raw.truncate(read);
            state->utf8 = QString(state->decoder(raw)).toUtf8();
            state->given = 0;
        }
        const qint64 count = qMin(max, qint64(state->utf8.size() - state->given));
        std::memcpy(into, state->utf8.constData() + state->given, std::size_t(count));
        state->given += count;
        return count;
    };
}

bool isEmpty(const ContactRecord& r)
{
    return r.Fname.isEmpty() && r.Lname.isEmpty() && r.Phone.isEmpty() && r.Fax.isEmpty() && r.Address.isEmpty()
           && r.Email.isEmpty();
}

} // namespace

FileFormat detectFormat(QByteArrayView bytes)
{
    bool converted = false;
    const QByteArray utf8 = asUtf8(bytes, &converted);
    return startsWithCard(converted ? QByteArrayView(utf8) : bytes) ? FileFormat::VCard : FileFormat::Csv;
}

struct ContactReader::Private {
    LanguageCode code = English;
    FileFormat format = FileFormat::Csv;
    QIODevice* device = nullptr;
    QByteArray converted; // a UTF-16 file in memory, as UTF-8
    bool utf16 = false;
    bool failed = false;

    std::unique_ptr<VCardParser> vcard;
    ParsedCard card;

    std::unique_ptr<CsvRowReader> csv;
    std::unique_ptr<CsvColumns> columns;
    QStringList cells;
    bool headerRead = false;
    bool done = false;

    MappedContact contact;
    Skipped skipped;

    Step nextCard();
    Step nextRow();
};

ContactReader::ContactReader(QIODevice& device, LanguageCode code, qint64 chunk)
    : d(std::make_unique<Private>())
{
    d->code = code;
    d->device = &device;
    const auto rewind = [&] {
        if (!device.seek(0))
            d->failed = true;
        return fileReader(device);
    };
    d->utf16 = isUtf16(device.peek(2));
    {
        ByteWindow window(rewind(), chunk);
        d->format = startsWithCard(window) ? FileFormat::VCard : FileFormat::Csv;
        d->failed = d->failed || window.failed();
    }
    if (d->format == FileFormat::VCard) {
        d->vcard = std::make_unique<VCardParser>(rewind(), chunk);
        return;
    }
    d->failed = d->failed || !device.seek(0);
    const QByteArray head = device.peek(3);
    const bool utf16 = isUtf16(head);
    const bool bom = head == "\xEF\xBB\xBF";
    CsvRowReader::Text text = CsvRowReader::Text::Utf8;
    if (!utf16 && !bom) { // the whole file must be UTF-8 to be read as UTF-8
        Utf8Check check;
        QByteArray piece(chunk, Qt::Uninitialized);
        qint64 read = 0;
        while (!check.failed() && (read = device.read(piece.data(), chunk)) > 0)
            check.add(QByteArrayView(piece.constData(), read));
        d->failed = d->failed || read < 0;
        if (!check.valid())
            text = CsvRowReader::Text::Windows1252;
    }
    d->csv = std::make_unique<CsvRowReader>(rewind(), bom ? 3 : 0, text, chunk);
}

ContactReader::ContactReader(QByteArrayView bytes, LanguageCode code)
    : d(std::make_unique<Private>())
{
    d->code = code;
    bool converted = false;
    d->converted = asUtf8(bytes, &converted);
    const QByteArrayView content = converted ? QByteArrayView(d->converted) : bytes;
    d->format = startsWithCard(content) ? FileFormat::VCard : FileFormat::Csv;
    if (d->format == FileFormat::VCard) {
        d->vcard = std::make_unique<VCardParser>(content);
        return;
    }
    const bool bom = content.startsWith("\xEF\xBB\xBF");
    const bool utf8 = converted || bom || isValidUtf8(content);
    d->csv = std::make_unique<CsvRowReader>(content, bom ? 3 : 0,
                                            utf8 ? CsvRowReader::Text::Utf8 : CsvRowReader::Text::Windows1252);
}

ContactReader::~ContactReader() = default;

FileFormat ContactReader::format() const
{
    return d->format;
}

ContactReader::Step ContactReader::next()
{
    if (d->failed)
        return Step::Failed;
    return d->vcard ? d->nextCard() : d->nextRow();
}

ContactReader::Step ContactReader::Private::nextCard()
{
    switch (vcard->next(card)) {
    case VCardParser::Step::Card:
        if (std::optional<MappedContact> mapped = mapParsedCard(card, code, skipped)) {
            contact = std::move(*mapped);
            return Step::Contact;
        }
        return Step::Skipped;
    case VCardParser::Step::Skipped:
        skipped = vcard->skipped();
        return Step::Skipped;
    case VCardParser::Step::End:
        return Step::End;
    case VCardParser::Step::Failed:
        break;
    }
    return Step::Failed;
}

ContactReader::Step ContactReader::Private::nextRow()
{
    if (done)
        return Step::End;
    for (;;) {
        const CsvRowReader::Step step = csv->next(cells);
        switch (step) {
        case CsvRowReader::Step::Row:
            break;
        case CsvRowReader::Step::TooLarge:
            skipped = {csv->line(), SkipReason::RowTooLarge};
            done = !headerRead; // no header, no contacts
            headerRead = true;
            return Step::Skipped;
        case CsvRowReader::Step::Unclosed:
            if (!headerRead)
                return Step::End;
            skipped = {csv->line(), SkipReason::BadRow};
            return Step::Skipped;
        case CsvRowReader::Step::End:
            return Step::End;
        case CsvRowReader::Step::Failed:
            return Step::Failed;
        }
        if (!headerRead) {
            headerRead = true;
            columns = std::make_unique<CsvColumns>(cells);
            if (!columns->namesAContact()) {
                done = true;
                return Step::End;
            }
            continue;
        }
        contact = columns->map(cells, code);
        contact.line = csv->line();
        if (contact.card.isEmpty()) {
            skipped = {contact.line, SkipReason::CardTooLarge};
            return Step::Skipped;
        }
        if (isEmpty(contact.record))
            continue; // a row of empty cells
        if (contact.record.Address.size() > NoteLimit) {
            skipped = {contact.line, SkipReason::NoteTooLong};
            return Step::Skipped;
        }
        return Step::Contact;
    }
}

MappedContact& ContactReader::contact()
{
    return d->contact;
}

const Skipped& ContactReader::skipped() const
{
    return d->skipped;
}

qint64 ContactReader::position() const
{
    // A UTF-16 file is read converted: its own position is the one to tell.
    if (d->device && d->utf16)
        return d->device->pos();
    return d->vcard ? d->vcard->position() : d->csv->position();
}

ReadResult readAll(ContactReader& reader)
{
    ReadResult result;
    for (;;) {
        const ContactReader::Step step = reader.next();
        if (step == ContactReader::Step::Contact)
            result.contacts.push_back(std::move(reader.contact()));
        else if (step == ContactReader::Step::Skipped)
            result.skipped.push_back(reader.skipped());
        else
            break;
    }
    return result;
}

ReadResult readContactFile(QByteArrayView bytes, LanguageCode code)
{
    ContactReader reader(bytes, code);
    return readAll(reader);
}

} // namespace ferncard::exchange
