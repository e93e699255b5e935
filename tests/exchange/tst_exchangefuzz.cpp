// Thousands of mutated cards and CSV files from a fixed seed through the
// reader, the mapping and the writer. This test's executable compiles those
// sources itself under AddressSanitizer and UndefinedBehaviorSanitizer, so any
// out-of-bounds read, overflow or undefined step stops it; its ctest timeout
// catches a hang.

#include "exchange/contactfile.h"
#include "exchange/csvreader.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QTest>

#include <array>
#include <cstdint>

using namespace ferncard;
using namespace ferncard::exchange;

class TestExchangeFuzz : public QObject
{
    Q_OBJECT

private slots:
    void mutatedCards();
    void mutatedCsv();
    void pathologicalInputs();
};

namespace {

// The same numbers on every platform (xorshift64*).
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint32_t below(std::uint32_t bound)
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return std::uint32_t(((m_state * 0x2545F4914F6CDD1DULL) >> 32) % bound);
    }

private:
    std::uint64_t m_state;
};

const std::array<QByteArray, 8> CardSeeds = {
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:García;Ana;María;Dra.;\r\nFN:Ana García\r\nitem1.TEL;type=pref:+34 600\r\n"
    "item1.X-ABLabel:_$!<Mobile>!$_\r\nitem2.TEL:91\r\nitem2.X-ABLabel:Fax casa\r\nEMAIL;TYPE=INTERNET:a@x.es\r\n"
    "ADR;TYPE=HOME:;;Calle 1\\, 2º;Madrid;;28001;España\r\nNOTE:a\\nb\\, c\\; "
    "d\\\\\r\nORG:Acme;Ventas\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:P=C3=A9rez;Jos=\r\n=C3=A9;;;\r\n"
    "TEL;HOME;FAX:555\r\nTEL;CELL;PREF:666\r\nLABEL;ENCODING=QUOTED-PRINTABLE:C 1=0D=0A=\r\nLugo\r\n"
    "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQ\r\n SkZJRg\r\n\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nFN:Acme\nORG:Acme\nTEL;VALUE=uri;TYPE=\"voice,work\":tel:+1-555\n"
    "EMAIL;PREF=1:x@acme.com\nPHOTO:data:image/png;base64,iVBOR\nUID:urn:uuid:1\nEND:VCARD\n",
    "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Fern\r\r\n ández;Luis;;;\r\r\nTEL:5\r\r\n 55\r\r\nEND:VCARD\r\r\n",
    "BEGIN:VCARD\rVERSION:3.0\rN;CHARSET=ISO-8859-1:Mu\xF1oz;Ana;;;\rNOTE:Ib\xE1\xF1\x65z\rEND:VCARD\r",
    "\xEF\xBB\xBF"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Mu\xC3\r\n \xB1oz;A;;;\r\nEMAIL;X-A=\"a:b;c\":e@x\r\n"
    "URL:https://x\r\nBDAY:1980-05-17\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Cut;Off;;;\r\n",
    "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Apellidomuylargoconñ;Maximilianooooooooon\xCC\x83"
    "a;;;\r\n"
    "TEL:+34 600 111 222 333 444\r\nEMAIL:una.direccion.de.correo.muy.larga.de.verdad@example.com\r\nEND:VCARD\r\n",
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nthis line has no colon\r\nEND:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\n",
};

const std::array<QByteArray, 4> CsvSeeds = {
    "First Name,Middle Name,Last Name,Organization Name,Notes,E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,"
    "Phone 1 - Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street\n"
    "Ana,,Ruiz,Acme,\"Line 1\nLine 2\",* Home,a@a.es ::: b@b.es,Work Fax,600 ::: 601,Home,\"C 1\nMadrid\",C 1\n",
    "Nombre;Apellidos;Fax del trabajo;Tel\xE9\x66ono particular;Notas\r\nJos\xE9;Mu\xF1oz;915;916;\"a\r\nb\"\r\n",
    "\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Home Street\",\"Home City\",\"Mobile Phone\"\r\n"
    "\"A\"\"b\",\"C\",\"S\",\"T\",\"1\"\r\n",
    "Name,Given Name,Family Name,Phone 1 - Type,Phone 1 - Value\tx\nEva Gil,Eva,Gil,* Mobile,666\n\"open,\n",
};

const char Specials[] = {'\r', '\n', ':',  ';',        '"',        '=',        '\\', ' ', '\t',
                         ',',  '.',  '\0', char(0xC3), char(0xFF), char(0x80), 'A',  '0'};

QByteArray mutate(QByteArray bytes, Random& random, const QByteArray& other)
{
    const int edits = 1 + int(random.below(8));
    for (int e = 0; e < edits; ++e) {
        const qsizetype size = bytes.size();
        const qsizetype at = size ? qsizetype(random.below(std::uint32_t(size))) : 0;
        switch (random.below(7)) {
        case 0:
            if (size)
                bytes[at] = Specials[random.below(sizeof Specials)];
            break;
        case 1:
            bytes.insert(at, Specials[random.below(sizeof Specials)]);
            break;
        case 2:
            bytes.remove(at, qsizetype(random.below(16)));
            break;
        case 3:
            bytes.insert(at, bytes.mid(qsizetype(random.below(std::uint32_t(size + 1))), qsizetype(random.below(40))));
            break;
        case 4:
            bytes.truncate(at);
            break;
        case 5:
            bytes.insert(at, other.mid(qsizetype(random.below(std::uint32_t(other.size()))), 60));
            break;
        case 6:
            if (size)
                bytes[at] = char(random.below(256));
            break;
        }
    }
    return bytes;
}

// Reads `bytes`, writes every contact back with its card as kept card in
// both versions, and reads that again: nothing may crash, and every card the
// writer makes must read back.
void exercise(const QByteArray& bytes)
{
    const ReadResult result = readContactFile(bytes, English);
    for (const MappedContact& contact : result.contacts) {
        for (const VCardVersion version : {VCardVersion::V30, VCardVersion::V40}) {
            const QByteArray card = writeVCard(contact.record, contact.uid, version, contact.card, Spanish);
            QVERIFY2(readVCard(card, English).has_value(), card.constData());
        }
    }
}

} // namespace

void TestExchangeFuzz::mutatedCards()
{
    Random random(20261213);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray& seed = CardSeeds[random.below(CardSeeds.size())];
        const QByteArray& other = CardSeeds[random.below(CardSeeds.size())];
        exercise(mutate(seed, random, other));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestExchangeFuzz::mutatedCsv()
{
    Random random(1969);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray& seed = CsvSeeds[random.below(CsvSeeds.size())];
        const QByteArray& other = CsvSeeds[random.below(CsvSeeds.size())];
        exercise(mutate(seed, random, other));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestExchangeFuzz::pathologicalInputs()
{
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("BEGIN:VCARD"),
        QByteArray("BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:") + QByteArray(100000, '=') + "\r\nEND:VCARD\r\n",
        QByteArray("BEGIN:VCARD\r\nN:") + QByteArray(100000, '\\') + "\r\nEND:VCARD\r\n",
        QByteArray("BEGIN:VCARD\r\nN;") + QByteArray(50000, '"') + ":x\r\nEND:VCARD\r\n",
        QByteArray("BEGIN:VCARD\r\n") + QByteArray(100000, ' ') + "\r\nEND:VCARD\r\n",
        QByteArray("BEGIN:VCARD\r\nN:a\r\n") + QByteArray(50000, '\r') + " b\r\nEND:VCARD\r\n",
        QByteArray("BEGIN:VCARD\r\n").repeated(20000),
        QByteArray("\"").repeated(100001),
        QByteArray("a,").repeated(50000) + "\n" + QByteArray("b,").repeated(50000),
        QByteArray("\xFF\xFE") + QByteArray(10001, 'x'),
        QByteArray("\xFE\xFF\xD8\x00"),
    };
    for (const QByteArray& input : inputs)
        exercise(input);
}

QTEST_GUILESS_MAIN(TestExchangeFuzz)
#include "tst_exchangefuzz.moc"
