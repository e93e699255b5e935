// The vCard writer: the card of a contact without a kept card, folding and
// escaping, and the kept-card rule (only what changed is replaced).

#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QTest>

Q_DECLARE_METATYPE(ferncard::ContactRecord)

using namespace ferncard;
using namespace ferncard::exchange;

class TestVCardWriter : public QObject
{
    Q_OBJECT

private slots:
    void freshCard();
    void noNamesGetNoMadeUpName();
    void version3();
    void foldsNeverInsideACharacter();
    void readsBackTheSame_data();
    void readsBackTheSame();
    void unchangedKeptCardComesBackAsItWas();
    void onlyTheChangedPropertyIsReplaced_data();
    void onlyTheChangedPropertyIsReplaced();
    void changedNoteKeepsAddressAndLabelledProperties();
    void rewrittenAddressReplacesWhatItStoodFor();
    void version21KeptCardIsConverted();
};

namespace {

ContactRecord record(const QString& first, const QString& last, const QString& phone = {}, const QString& fax = {},
                     const QString& address = {}, const QString& email = {})
{
    return ContactRecord{first, last, phone, fax, address, email};
}

// The card's logical lines (folds undone), without BEGIN, VERSION and END.
QStringList logicalLines(const QByteArray& card)
{
    QByteArray unfolded = card;
    unfolded.replace("\r\n ", "");
    QStringList lines;
    for (const QByteArray& line : unfolded.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty() && !text.startsWith("BEGIN:") && !text.startsWith("END:") && !text.startsWith("VERSION:"))
            lines << QString::fromUtf8(text);
    }
    return lines;
}

// A 4.0 card as a careful exporter writes it: CRLF, folded at 75 octets.
const QByteArray KeptCard = "BEGIN:VCARD\r\n"
                            "VERSION:4.0\r\n"
                            "UID:urn:uuid:0b1e0b1e-0000-4000-8000-000000000001\r\n"
                            "FN:Ana García\r\n"
                            "N:García;Ana;;Dra.;\r\n"
                            "item1.TEL;TYPE=cell;PREF=1:+34 600 111 222\r\n"
                            "item1.X-ABLabel:Móvil\r\n"
                            "TEL;TYPE=work,voice:+34 91 000 00 00\r\n"
                            "TEL;TYPE=fax:+34 91 555 12 34\r\n"
                            "EMAIL;TYPE=home:ana@example.com\r\n"
                            "ADR;TYPE=home:;;Calle Mayor 1;Madrid;;28001;España\r\n"
                            "NOTE:Prefers mornings\r\n"
                            "ORG:Acme;Ventas\r\n"
                            "BDAY:1980-05-17\r\n"
                            "X-SOCIALPROFILE;TYPE=twitter:https://example.com/ana\r\n"
                            "CATEGORIES:family,friends\r\n"
                            "END:VCARD\r\n";
const QByteArray KeptUid = "urn:uuid:0b1e0b1e-0000-4000-8000-000000000001";

ContactRecord keptRecord()
{
    return readVCard(KeptCard, English)->record;
}

} // namespace

void TestVCardWriter::freshCard()
{
    const QByteArray card = writeVCard(record("Ana", "Ruiz", "600 111", "91 555", "Calle 1\nMadrid", "ana@x.es"),
                                       "urn:uuid:1", VCardVersion::V40);
    QCOMPARE(card, QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:1\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                              "TEL;TYPE=voice:600 111\r\nTEL;TYPE=fax:91 555\r\nEMAIL:ana@x.es\r\n"
                              "NOTE:Calle 1\\nMadrid\r\nEND:VCARD\r\n"));
}

void TestVCardWriter::noNamesGetNoMadeUpName()
{
    const QByteArray card = writeVCard(record({}, {}, "1", {}, {}, "who@example.com"), {}, VCardVersion::V40);
    const QStringList lines = logicalLines(card);
    QVERIFY(lines.contains(QStringLiteral("FN:")));
    QVERIFY(lines.contains(QStringLiteral("N:;;;;")));
    const std::optional<MappedContact> back = readVCard(card, English);
    QVERIFY(back);
    QCOMPARE(back->record.Fname, QString());
    QCOMPARE(back->record.Lname, QString());
    QCOMPARE(back->record.Email, QStringLiteral("who@example.com"));
}

void TestVCardWriter::version3()
{
    const QByteArray card = writeVCard(record("A", "B", "1", "2", {}, "e@x"), "u", VCardVersion::V30);
    QVERIFY(card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    const QStringList lines = logicalLines(card);
    QVERIFY(lines.contains(QStringLiteral("TEL;TYPE=VOICE:1")));
    QVERIFY(lines.contains(QStringLiteral("TEL;TYPE=FAX:2")));
    QVERIFY(lines.contains(QStringLiteral("EMAIL;TYPE=INTERNET:e@x")));
}

void TestVCardWriter::foldsNeverInsideACharacter()
{
    const QString address =
        QStringLiteral("ñandú €uro 日本語 ").repeated(20) + QStringLiteral("\U0001F600").repeated(40);
    const QByteArray card = writeVCard(record("A", "B", {}, {}, address), {}, VCardVersion::V40);
    QVERIFY(!card.contains("\n\n"));
    for (const QByteArray& line : card.split('\n')) {
        if (line.isEmpty())
            continue;
        QVERIFY2(line.endsWith('\r'), "every line ends with CRLF");
        const QByteArray text = line.chopped(1);
        QVERIFY2(text.size() <= 75, text.constData());
        QVERIFY2(QString::fromUtf8(text).toUtf8() == text, "a fold split a character");
    }
    QCOMPARE(readVCard(card, English)->record.Address, address);
}

void TestVCardWriter::readsBackTheSame_data()
{
    QTest::addColumn<ContactRecord>("contact");
    QTest::addColumn<int>("version");
    for (const int version : {int(VCardVersion::V30), int(VCardVersion::V40)}) {
        const QByteArray v = version == int(VCardVersion::V30) ? " 3.0" : " 4.0";
        QTest::newRow("plain" + v) << record("Ana", "Ruiz", "600", "700", "Calle 1", "a@x.es") << version;
        QTest::newRow("escapes" + v) << record("A,n;a", "R\\u;z", "1;2", "3,4", "a, b; c\\ d\n\ne\r\nf") << version;
        QTest::newRow("accents" + v) << record("José", "Muñoz Ñandú", {}, {}, "Übung → 日本") << version;
        QTest::newRow("only a last name" + v) << record({}, "Acme") << version;
        QTest::newRow("blanks kept" + v) << record(" Eva ", "Gil ", " 1") << version;
    }
}

void TestVCardWriter::readsBackTheSame()
{
    QFETCH(ContactRecord, contact);
    QFETCH(int, version);
    const QByteArray card = writeVCard(contact, "u", VCardVersion(version));
    const std::optional<MappedContact> back = readVCard(card, English);
    QVERIFY(back);
    ContactRecord expected = contact;
    expected.Phone = expected.Phone.trimmed(); // numbers are read without surrounding blanks
    expected.Address.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(back->record, expected);
}

void TestVCardWriter::unchangedKeptCardComesBackAsItWas()
{
    QCOMPARE(writeVCard(keptRecord(), KeptUid, VCardVersion::V40, KeptCard, English), KeptCard);
}

void TestVCardWriter::onlyTheChangedPropertyIsReplaced_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");
    QTest::newRow("phone") << 2 << "+34 699" << QStringList{"item1.TEL;TYPE=cell;PREF=1:+34 600 111 222"}
                           << QStringList{"item1.TEL;TYPE=cell;PREF=1:+34 699"};
    QTest::newRow("fax") << 3 << "+34 98" << QStringList{"TEL;TYPE=fax:+34 91 555 12 34"}
                         << QStringList{"TEL;TYPE=fax:+34 98"};
    QTest::newRow("e-mail") << 5 << "ana@new.example" << QStringList{"EMAIL;TYPE=home:ana@example.com"}
                            << QStringList{"EMAIL;TYPE=home:ana@new.example"};
    QTest::newRow("e-mail removed") << 5 << "" << QStringList{"EMAIL;TYPE=home:ana@example.com"} << QStringList{};
    QTest::newRow("first name") << 0 << "Anabel" << QStringList{"FN:Ana García", "N:García;Ana;;Dra.;"}
                                << QStringList{"FN:Anabel García", "N:García;Anabel;;Dra.;"};
}

void TestVCardWriter::onlyTheChangedPropertyIsReplaced()
{
    QFETCH(int, field);
    QFETCH(QString, value);
    ContactRecord contact = keptRecord();
    QString* fields[] = {&contact.Fname, &contact.Lname,   &contact.Phone,
                         &contact.Fax,   &contact.Address, &contact.Email};
    *fields[field] = value;
    const QStringList before = logicalLines(KeptCard);
    const QStringList after = logicalLines(writeVCard(contact, KeptUid, VCardVersion::V40, KeptCard, English));
    QStringList removed;
    QStringList added;
    for (const QString& line : before)
        if (!after.contains(line))
            removed << line;
    for (const QString& line : after)
        if (!before.contains(line))
            added << line;
    QTEST(removed, "removed");
    QTEST(added, "added");
}

void TestVCardWriter::changedNoteKeepsAddressAndLabelledProperties()
{
    ContactRecord contact = keptRecord();
    QVERIFY(contact.Address.contains(QStringLiteral("Prefers mornings")));
    contact.Address.replace(QStringLiteral("Prefers mornings"), QStringLiteral("Prefers evenings\nCall first"));
    const QStringList after = logicalLines(writeVCard(contact, KeptUid, VCardVersion::V40, KeptCard, English));
    QVERIFY(after.contains(QStringLiteral("NOTE:Prefers evenings\\nCall first")));
    QVERIFY(!after.contains(QStringLiteral("NOTE:Prefers mornings")));
    for (const char* kept : {"ADR;TYPE=home:;;Calle Mayor 1;Madrid;;28001;España", "ORG:Acme;Ventas", "BDAY:1980-05-17",
                             "TEL;TYPE=work,voice:+34 91 000 00 00", "CATEGORIES:family,friends"})
        QVERIFY2(after.contains(QString::fromUtf8(kept)), kept);
    // The next import gives the edited text back.
    const QByteArray card = writeVCard(contact, KeptUid, VCardVersion::V40, KeptCard, English);
    QCOMPARE(readVCard(card, English)->record, contact);
}

void TestVCardWriter::rewrittenAddressReplacesWhatItStoodFor()
{
    ContactRecord contact = keptRecord();
    contact.Address = QStringLiteral("Somewhere else entirely");
    const QByteArray card = writeVCard(contact, KeptUid, VCardVersion::V40, KeptCard, English);
    const QStringList after = logicalLines(card);
    QVERIFY(after.contains(QStringLiteral("NOTE:Somewhere else entirely")));
    QVERIFY(!card.contains("ADR"));
    QVERIFY(!card.contains("BDAY"));
    QVERIFY(after.contains(QStringLiteral("CATEGORIES:family,friends"))); // not shown in any field: kept
    QVERIFY(after.contains(QStringLiteral("X-SOCIALPROFILE;TYPE=twitter:https://example.com/ana")));
    QCOMPARE(readVCard(card, English)->record, contact);
}

void TestVCardWriter::version21KeptCardIsConverted()
{
    const QByteArray old = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                           "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:P=C3=A9rez;Jos=C3=A9;;;\r\n"
                           "TEL;HOME;FAX:555\r\nTEL;CELL;PREF:666\r\n"
                           "NOTE;ENCODING=QUOTED-PRINTABLE:a, b=0D=0Ac\r\n"
                           "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQ\r\n\r\n"
                           "X-MS-OL-DEFAULT-POSTAL-ADDRESS:0\r\nEND:VCARD\r\n";
    const ContactRecord contact = readVCard(old, English)->record;
    for (const VCardVersion version : {VCardVersion::V30, VCardVersion::V40}) {
        const QByteArray card = writeVCard(contact, "u", version, old, English);
        QVERIFY2(!card.contains("QUOTED-PRINTABLE") && !card.contains("CHARSET"), card.constData());
        const QStringList lines = logicalLines(card);
        QVERIFY(lines.contains(QStringLiteral("N:Pérez;José;;;")));
        QVERIFY(lines.contains(QStringLiteral("TEL;TYPE=HOME;TYPE=FAX:555")));
        QVERIFY(lines.contains(QStringLiteral("NOTE:a\\, b\\nc")));
        QVERIFY(lines.contains(version == VCardVersion::V40 ? QStringLiteral("PHOTO:data:image/jpeg;base64,/9j/4AAQ")
                                                            : QStringLiteral("PHOTO;TYPE=JPEG;ENCODING=b:/9j/4AAQ")));
        QVERIFY(lines.contains(QStringLiteral("X-MS-OL-DEFAULT-POSTAL-ADDRESS:0")));
        QCOMPARE(readVCard(card, English)->record, contact);
    }
}

QTEST_GUILESS_MAIN(TestVCardWriter)
#include "tst_vcardwriter.moc"
