// Thousands of mutated cards and CSV files from a fixed seed through the
// reader, the mapping and the writer. This test's executable compiles those
// sources itself under AddressSanitizer and UndefinedBehaviorSanitizer, so any
// out-of-bounds read, use after free, overflow or undefined step stops it; its
// ctest timeout catches a hang. Besides not crashing, every card read from a
// file must read the same from its own bytes alone, so that a line lost or
// taken from a neighbouring card shows too.

#include "exchange/contactfile.h"
#include "exchange/csvreader.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QBuffer>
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
    void builtCards();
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

const std::array<QByteArray, 10> CardSeeds = {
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
    // Unfinished cards ended by the next BEGIN:VCARD, some of them folded.
    "BEGIN:VCARD\nVERSION:3.0\nN:One;Ann;;;\nBEGIN:VCARD\nTEL;TYPE=CELL:600111222\nVERSION:3.0\nN:Two;Bob;;;\n"
    "EMAIL:bob@example.com\nEND:VCARD\n",
    "BEGIN:VCARD\nVERSION:3.0\nN:A;B;;;\nBEGIN:VCAR\n D\nBEGIN:VCARD\n \nL\n \nBEGIN:VCAR\n D \nE\n \nN:D\n "
    "\nEND:VCARD\n ",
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

// Pieces that make a card's structure go wrong: a fold, a card begun again
// (folded or not) before the last one ended.
const std::array<QByteArray, 6> Structures = {
    "\r\n ", "\n\t", "\nBEGIN:VCARD\n", "\r\nBEGIN:VCA\r\n RD\r\n", "\nBEGIN:VCAR\n D\n \n", "\nEND:VCARD\n",
};

QByteArray mutate(QByteArray bytes, Random& random, const QByteArray& other)
{
    const int edits = 1 + int(random.below(8));
    for (int e = 0; e < edits; ++e) {
        const qsizetype size = bytes.size();
        const qsizetype at = size ? qsizetype(random.below(std::uint32_t(size))) : 0;
        switch (random.below(9)) {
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
        case 7:
            bytes.insert(at, Structures[random.below(Structures.size())]);
            break;
        case 8: // a run of lines repeated, up to dozens of times
            if (size) {
                const qsizetype start = bytes.lastIndexOf('\n', at) + 1;
                qsizetype end = start;
                for (std::uint32_t lines = 1 + random.below(16); lines > 0 && end >= 0; --lines)
                    end = bytes.indexOf('\n', end == start ? start : end + 1);
                const QByteArray run = bytes.mid(start, end < 0 ? -1 : end - start + 1);
                bytes.insert(start, run.repeated(qsizetype(1 + random.below(64))));
            }
            break;
        }
    }
    return bytes;
}

bool sameResult(const ReadResult& a, const ReadResult& b)
{
    if (a.contacts.size() != b.contacts.size() || a.skipped.size() != b.skipped.size())
        return false;
    for (std::size_t i = 0; i < a.contacts.size(); ++i) {
        const MappedContact& x = a.contacts[i];
        const MappedContact& y = b.contacts[i];
        if (x.record != y.record || x.uid != y.uid || x.card != y.card || x.line != y.line)
            return false;
    }
    for (std::size_t i = 0; i < a.skipped.size(); ++i)
        if (a.skipped[i].line != b.skipped[i].line || a.skipped[i].reason != b.skipped[i].reason)
            return false;
    return true;
}

// `bytes` read as a file is, a few bytes at a time, so that every line,
// fold and quote meets the end of a chunk somewhere.
ReadResult readInChunks(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ContactReader reader(buffer, English, 1 + bytes.size() % 7);
    return readAll(reader);
}

// Reads `bytes`, writes every contact back with its card as kept card in
// both versions, and reads that again: nothing may crash, the file read in
// small chunks must give the same as read at once, every card read from the
// file must read the same from its own bytes, and every card the writer makes
// must read back.
void exercise(const QByteArray& bytes)
{
    const ReadResult result = readContactFile(bytes, English);
    QVERIFY2(sameResult(result, readInChunks(bytes)), (QByteArray("read otherwise in chunks:\n") + bytes).constData());
    for (const MappedContact& contact : result.contacts) {
        if (!contact.card.isEmpty()) {
            const std::optional<MappedContact> alone = readVCard(contact.card, English);
            QVERIFY2(alone && alone->record == contact.record && alone->uid == contact.uid,
                     (QByteArray("read otherwise alone:\n") + contact.card + "\nfrom the file:\n" + bytes).constData());
        }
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

// Files built line by line from the pieces of a card, folded at random
// places, with cards left unfinished or begun again: the shapes where a
// parser's read-ahead and its copies of unfolded lines go wrong.
void TestExchangeFuzz::builtCards()
{
    const QByteArray lines[] = {
        "BEGIN:VCARD",
        "END:VCARD",
        "VERSION:3.0",
        "N:One;Ann;;;",
        "FN:Ann One",
        "TEL;TYPE=CELL:600111222",
        "EMAIL:bob@example.com",
        "UID:u1",
        "NOTE:a\\nb",
        "NOTE;ENCODING=QUOTED-PRINTABLE:a=",
        "b=C3=A9",
        "L",
        " ",
        "",
    };
    const char* const breaks[] = {"\n", "\r\n", "\r"};
    Random random(8128);
    for (int i = 0; i < 3000; ++i) {
        const QByteArray lineBreak = breaks[random.below(3)];
        QByteArray bytes = "BEGIN:VCARD" + lineBreak;
        for (std::uint32_t count = 2 + random.below(120); count > 0; --count) {
            QByteArray line = lines[random.below(std::size(lines))];
            if (line.size() > 1 && random.below(3) == 0) { // folded, maybe with blanks either side
                const qsizetype at = 1 + qsizetype(random.below(std::uint32_t(line.size() - 1)));
                line = line.left(at) + (random.below(4) == 0 ? " " : "") + lineBreak + (random.below(2) ? " " : "\t")
                       + line.mid(at);
            }
            bytes += line + lineBreak;
        }
        exercise(bytes);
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
    const QByteArray UnfinishedUnit =
        "BEGIN:VCAR\n D\nBEGIN:VCARD\n \nL\n \nBEGIN:VCAR\n D \nE\n \nN:D\n \nEND:VCARD\n ";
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
        // A folded BEGIN:VCARD ending an unfinished card, over and over.
        "BEGIN:VCARD\n" + UnfinishedUnit.repeated(23),
        "BEGIN:VCARD\n" + UnfinishedUnit.repeated(6000),
    };
    for (const QByteArray& input : inputs)
        exercise(input);
}

QTEST_GUILESS_MAIN(TestExchangeFuzz)
#include "tst_exchangefuzz.moc"
