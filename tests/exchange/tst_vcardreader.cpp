// The vCard reader against small fixtures, one per quirk of real exporters,
// and the mapping rules to the six fields.

#include "exchange/contactfile.h"
#include "exchange/vcardreader.h"

#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

class TestVCardReader : public QObject
{
    Q_OBJECT

private slots:
    void quirks_data();
    void quirks();
    void addressAndNotes_data();
    void addressAndNotes();
    void unreadableCardsAreSkipped();
    void unfinishedCardEndedByTheNext_data();
    void unfinishedCardEndedByTheNext();
    void binaryValuesAreCounted();
    void keepsUidAndOriginalBytes();
    void readsOneCard();
    void utf16File();
};

namespace {

QByteArray card(const QByteArray& body, const QByteArray& version = "3.0", const QByteArray& end = "\r\n")
{
    QByteArray text = "BEGIN:VCARD" + end + "VERSION:" + version + end + body;
    if (!body.isEmpty() && !body.endsWith('\n') && !body.endsWith('\r'))
        text += end;
    return text + "END:VCARD" + end;
}

} // namespace

void TestVCardReader::quirks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("fax");
    QTest::addColumn<QString>("email");

    QTest::newRow("CRLF, names from N") << card("N:Ruiz;Ana;;;\r\nFN:Ana Ruiz\r\nTEL:600 111 222") << "Ana"
                                        << "Ruiz"
                                        << "600 111 222"
                                        << ""
                                        << "";
    QTest::newRow("LF line ends (Google)")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Gil;Eva;;;\nEMAIL;TYPE=INTERNET:eva@example.com\nEND:VCARD\n")
        << "Eva"
        << "Gil"
        << ""
        << ""
        << "eva@example.com";
    QTest::newRow("CR line ends") << QByteArray("BEGIN:VCARD\rVERSION:3.0\rN:Gil;Eva;;;\rTEL:1\rEND:VCARD\r") << "Eva"
                                  << "Gil"
                                  << "1"
                                  << ""
                                  << "";
    QTest::newRow("CR CR LF, a blank line inside each fold") << QByteArray(
        "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Fern\r\r\n ández;Luis;;;\r\r\nTEL:5\r\r\n 55\r\r\nEND:VCARD\r\r\n")
                                                             << "Luis"
                                                             << "Fernández"
                                                             << "555"
                                                             << ""
                                                             << "";
    QTest::newRow("fold inside a UTF-8 character") << card("N:Mu\xC3\r\n \xB1oz;Jos\xC3\r\n\t\xA9;;;") << "José"
                                                   << "Muñoz"
                                                   << ""
                                                   << ""
                                                   << "";
    QTest::newRow("2.1 quoted-printable with a soft line break")
        << card("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:P=C3=A9rez;Jos=\r\n=C3=A9;;;", "2.1") << "José"
        << "Pérez"
        << ""
        << ""
        << "";
    QTest::newRow("2.1 ISO-8859-1 bytes") << card("N;CHARSET=ISO-8859-1:Mu\xF1oz;Ana;;;", "2.1") << "Ana"
                                          << "Muñoz"
                                          << ""
                                          << ""
                                          << "";
    QTest::newRow("windows-1252 bytes without a charset") << card("N:Ib\xE1\xF1\x65z;Luis;;;") << "Luis"
                                                          << "Ibáñez"
                                                          << ""
                                                          << ""
                                                          << "";
    QTest::newRow("2.1 bare types") << card("N:Paz;Ana;;;\r\nTEL;HOME;FAX:555\r\nTEL;CELL:666", "2.1") << "Ana"
                                    << "Paz"
                                    << "666"
                                    << "555"
                                    << "";
    QTest::newRow("Apple: grouped, preferred, type lists")
        << card("N:Paz;Ana;;;\r\nTEL;type=WORK;type=VOICE:222\r\nitem1.TEL;type=pref:111\r\n"
                "item1.X-ABLabel:_$!<Mobile>!$_\r\nTEL;TYPE=WORK,FAX:333")
        << "Ana"
        << "Paz"
        << "111"
        << "333"
        << "";
    QTest::newRow("Google: a grouped number labelled fax")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Paz;Ana;;;\nitem1.TEL:777\nitem1.X-ABLabel:Fax casa\n"
                      "TEL;TYPE=CELL:888\nEND:VCARD\n")
        << "Ana"
        << "Paz"
        << "888"
        << "777"
        << "";
    QTest::newRow("escapes of 3.0 in N") << card("N:O\\;Brien\\, Jr;Pat\\\\;;;") << "Pat\\"
                                         << "O;Brien, Jr"
                                         << ""
                                         << ""
                                         << "";
    QTest::newRow("4.0 KIND:org") << card("KIND:org\r\nFN:Acme Ltd\r\nORG:Acme Ltd\r\nTEL:9", "4.0") << ""
                                  << "Acme Ltd"
                                  << "9"
                                  << ""
                                  << "";
    QTest::newRow("FN equal to ORG and no names in N")
        << card("N:;;;;\r\nFN:Acme Ltd\r\nORG:Acme Ltd;Sales\r\nTEL:9") << ""
        << "Acme Ltd"
        << "9"
        << ""
        << "";
    QTest::newRow("no names in N: taken from FN") << card("N:;;;;\r\nFN:Ana María Ruiz") << "Ana"
                                                  << "María Ruiz"
                                                  << ""
                                                  << ""
                                                  << "";
    QTest::newRow("4.0 tel: URI") << card("FN:A B\r\nTEL;VALUE=uri;TYPE=\"voice,home\":tel:+34-600-111", "4.0") << "A"
                                  << "B"
                                  << "+34-600-111"
                                  << ""
                                  << "";
    QTest::newRow("preferred e-mail, 4.0 PREF") << card("N:B;A;;;\r\nEMAIL:a@x.es\r\nEMAIL;PREF=1:b@x.es", "4.0") << "A"
                                                << "B"
                                                << ""
                                                << ""
                                                << "b@x.es";
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + card("N:B;A;;;") << "A"
                                     << "B"
                                     << ""
                                     << ""
                                     << "";
    QTest::newRow("quoted parameter holding ':' and ';'") << card("N:B;A;;;\r\nEMAIL;X-NOTE=\"a:b;c\":e@x.es") << "A"
                                                          << "B"
                                                          << ""
                                                          << ""
                                                          << "e@x.es";
    QTest::newRow("lower-case names and markers")
        << QByteArray("begin:vcard\r\nversion:3.0\r\nn:b;a;;;\r\nend:vcard\r\n") << "a"
        << "b"
        << ""
        << ""
        << "";
    QTest::newRow("no names at all: nothing made up from the e-mail") << card("EMAIL:only@example.com\r\nTEL:1") << ""
                                                                      << ""
                                                                      << "1"
                                                                      << ""
                                                                      << "only@example.com";
    QTest::newRow("names longer than their fields are cut at a whole character, a number never")
        << card("N:Apellidomuylargoconñ;Maximilianooooooooon\xCC\x83"
                "a;;;\r\nTEL:+34 600 111 222 333")
        << "Maximilianooooooooo"
        << "Apellidomuylargoconñ"
        << ""
        << ""
        << "";
    QTest::newRow("the preferred number too long: the first that fits")
        << card("N:B;A;;;\r\nTEL;TYPE=pref:+34 (91) 555-12-34 ext 5\r\nTEL;TYPE=fax:+34 (91) 555-12-34 ext 9\r\n"
                "TEL;TYPE=fax:+34 915 551 299\r\nTEL:+34 600 111 222\r\n"
                "EMAIL;TYPE=pref:una.direccion.de.correo.muy.larga.de.verdad@example.com\r\nEMAIL:corta@example.com")
        << "A"
        << "B"
        << "+34 600 111 222"
        << "+34 915 551 299"
        << "corta@example.com";
}

void TestVCardReader::quirks()
{
    QFETCH(QByteArray, bytes);
    const ReadResult result = readContactFile(bytes, English);
    QVERIFY2(result.skipped.empty(), "no card may be skipped");
    QCOMPARE(int(result.contacts.size()), 1);
    const ContactRecord& r = result.contacts.front().record;
    QTEST(r.Fname, "first");
    QTEST(r.Lname, "last");
    QTEST(r.Phone, "phone");
    QTEST(r.Fax, "fax");
    QTEST(r.Email, "email");
}

void TestVCardReader::addressAndNotes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("address");

    QTest::newRow("address lines, then the note")
        << card("N:B;A;;;\r\nADR;TYPE=home:;;Calle Mayor 1\\, 2º;Madrid;;28001;España\r\nNOTE:Call\\nafter 5") << 1
        << "Calle Mayor 1, 2º\n28001 Madrid\nEspaña\nCall\nafter 5";
    QTest::newRow("labelled lines in English")
        << card("N:García;Ana;María;Dra.;\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=WORK:2\r\nEMAIL:a@x\r\nEMAIL;TYPE=WORK:b@x\r\n"
                "ORG:Acme;Sales\r\nTITLE:Boss\r\nBDAY:1980-05-17\r\nURL:https://a.example\r\n"
                "ADR;TYPE=WORK:;;Calle 2;Lugo;;;")
        << 1
        << "Calle 2\nLugo\nName prefix: Dra.\nMiddle name: María\nPhone (work): 2\nE-mail (work): b@x\n"
           "Company: Acme, Sales\nJob title: Boss\nBirthday: 1980-05-17\nWeb page: https://a.example";
    QTest::newRow("labelled lines in Spanish")
        << card("N:García;Ana;;;\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=HOME:2\r\nORG:Acme\r\nADR;TYPE=HOME:;;C 1;Lugo;;;\r\n"
                "ADR;TYPE=WORK:;;C 2;Vigo;;;")
        << 2 << "C 1\nLugo\nTeléfono (casa): 2\nDirección (trabajo): C 2, Vigo\nEmpresa: Acme";
    QTest::newRow("a free label of Apple or Google")
        << card("N:B;A;;;\r\nTEL:1\r\nitem2.TEL:2\r\nitem2.X-ABLabel:Abuela") << 1 << "Phone (Abuela): 2";
    QTest::newRow("Outlook 2.1 LABEL in quoted-printable, no ADR")
        << card("N:B;A;;;\r\nLABEL;HOME;ENCODING=QUOTED-PRINTABLE:Calle 1=0D=0A=\r\nMadrid", "2.1") << 1
        << "Calle 1\nMadrid";
    QTest::newRow("an e-mail too long for its field is a line, never cut")
        << card("N:B;A;;;\r\nEMAIL:una.direccion.de.correo.muy.larga.de.verdad@example.com") << 1
        << "E-mail: una.direccion.de.correo.muy.larga.de.verdad@example.com";
}

void TestVCardReader::addressAndNotes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, language);
    const ReadResult result = readVCards(bytes, LanguageCode(language));
    QCOMPARE(int(result.contacts.size()), 1);
    QTEST(result.contacts.front().record.Address, "address");
}

void TestVCardReader::unreadableCardsAreSkipped()
{
    const QByteArray bytes = card("N:One;A;;;") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;B;;;\r\n" // line 5: never ended
                             + card("N:Two;C;;;")                                                // line 8
                             + card("N:Bad;D;;;\r\nthis line has no colon")                      // line 12
                             + card("PHOTO:data:image/png;base64,AAAA", "4.0")  // line 17: nothing to keep
                             + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Tail;E;;;\r\n"; // line 21: file ends
    const ReadResult result = readVCards(bytes, English);
    QCOMPARE(int(result.contacts.size()), 2);
    QCOMPARE(result.contacts[0].record.Lname, QStringLiteral("One"));
    QCOMPARE(result.contacts[1].record.Lname, QStringLiteral("Two"));
    QCOMPARE(result.contacts[1].line, 8);
    QCOMPARE(int(result.skipped.size()), 4);
    QCOMPARE(result.skipped[0].line, 5);
    QCOMPARE(result.skipped[0].reason, SkipReason::NotEnded);
    QCOMPARE(result.skipped[1].line, 15);
    QCOMPARE(result.skipped[1].reason, SkipReason::BadLine);
    QCOMPARE(result.skipped[2].line, 17);
    QCOMPARE(result.skipped[2].reason, SkipReason::Empty);
    QCOMPARE(result.skipped[3].line, 21);
    QCOMPARE(result.skipped[3].reason, SkipReason::NotEnded);
}

// A BEGIN:VCARD before the card under way ended: that card is skipped, and
// the next one is read whole, the line after its BEGIN:VCARD included.
void TestVCardReader::unfinishedCardEndedByTheNext_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray(
        "BEGIN:VCARD\nVERSION:3.0\nN:One;Ann;;;\nBEGIN:VCARD\nTEL;TYPE=CELL:600111222\n"
        "VERSION:3.0\nN:Two;Bob;;;\nEMAIL:bob@example.com\nEND:VCARD\n");
    QTest::newRow("folded BEGIN:VCARD") << QByteArray(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;Ann;;;\r\nBEGIN:VCA\r\n RD\r\nTEL;TYPE=CELL:600111222\r\n"
        "VERSION:3.0\r\nN:Two;Bob;;;\r\nEMAIL:bob@example.com\r\nEND:VCARD\r\n");
    QTest::newRow("carriage returns alone, a blank line after BEGIN:VCARD")
        << QByteArray("BEGIN:VCARD\rN:One;Ann;;;\rBEGIN:VCARD\r\rTEL;TYPE=CELL:600111222\rN:Two;Bob;;;\r"
                      "EMAIL:bob@example.com\rEND:VCARD\r");
}

void TestVCardReader::unfinishedCardEndedByTheNext()
{
    QFETCH(QByteArray, bytes);
    const ReadResult result = readContactFile(bytes, English);
    QCOMPARE(int(result.contacts.size()), 1);
    const ContactRecord& bob = result.contacts.front().record;
    QCOMPARE(bob.Fname, QStringLiteral("Bob"));
    QCOMPARE(bob.Phone, QStringLiteral("600111222"));
    QCOMPARE(bob.Email, QStringLiteral("bob@example.com"));
    QCOMPARE(int(result.skipped.size()), 1);
    QCOMPARE(result.skipped.front().line, 1);
    QCOMPARE(result.skipped.front().reason, SkipReason::NotEnded);
}

void TestVCardReader::binaryValuesAreCounted()
{
    const QByteArray bytes = card("N:B;A;;;\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQ\r\n SkZJRg\r\n\r\n"
                                  "LOGO;ENCODING=b;TYPE=PNG:iVBOR\r\nTEL:1",
                                  "2.1");
    const ReadResult result = readVCards(bytes, English);
    QCOMPARE(int(result.contacts.size()), 1);
    QCOMPARE(result.contacts[0].photos, 1);
    QCOMPARE(result.contacts[0].otherBinaries, 1);
    QCOMPARE(result.contacts[0].record.Phone, QStringLiteral("1"));
    QCOMPARE(result.contacts[0].record.Address, QString());
}

void TestVCardReader::keepsUidAndOriginalBytes()
{
    const QByteArray first = card("UID:urn:uuid:1234\r\nN:B;A;;;", "4.0", "\n");
    const QByteArray second = card("N:D;C;;;\r\nUID: abc ");
    const ReadResult result = readVCards("junk before\r\n" + first + second + "junk after", English);
    QCOMPARE(int(result.contacts.size()), 2);
    QCOMPARE(result.contacts[0].uid, QByteArray("urn:uuid:1234"));
    QCOMPARE(result.contacts[0].card, first);
    QCOMPARE(result.contacts[1].uid, QByteArray("abc"));
    QCOMPARE(result.contacts[1].card, second);
}

void TestVCardReader::readsOneCard()
{
    Skipped why;
    QVERIFY(!readVCard(card("PHOTO:x"), English, &why));
    QCOMPARE(why.reason, SkipReason::Empty);
    QVERIFY(!readVCard("BEGIN:VCARD\r\nN:B;A;;;\r\n", English, &why));
    QCOMPARE(why.reason, SkipReason::NotEnded);
    const std::optional<MappedContact> one = readVCard(card("N:B;A;;;"), English);
    QVERIFY(one);
    QCOMPARE(one->record.Fname, QStringLiteral("A"));
}

void TestVCardReader::utf16File()
{
    const QString text = QString::fromUtf8(card("N:Muñoz;José;;;"));
    QByteArray bytes("\xFF\xFE");
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QCOMPARE(detectFormat(bytes), FileFormat::VCard);
    const ReadResult result = readContactFile(bytes, English);
    QCOMPARE(int(result.contacts.size()), 1);
    QCOMPARE(result.contacts[0].record.Lname, QStringLiteral("Muñoz"));
}

QTEST_GUILESS_MAIN(TestVCardReader)
#include "tst_vcardreader.moc"
