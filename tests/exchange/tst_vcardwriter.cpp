// The vCard writer: the card of a contact without a kept card, folding and
// escaping, the kept-card rule (only what changed is replaced, Address & Notes
// read back line by line), names made from whole values, and conversion
// between versions 3.0 and 4.0.

#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QProcess>
#include <QTemporaryDir>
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
    void boxEdits_data();
    void boxEdits();
    void unchangedCardGoesOutAsItCame_data();
    void unchangedCardGoesOutAsItCame();
    void version21KeptCardIsConverted();
    void versionsConverted_data();
    void versionsConverted();
    void independentReaderTakesBothVersions();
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

QByteArray card(const QByteArray& body, const QByteArray& version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// A phone's card with two addresses.
const QByteArray TwoAddresses = card("UID:two-addresses\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                                     "TEL;TYPE=CELL:+34 600 111 222\r\n"
                                     "ADR;TYPE=HOME:;;Calle Uno 1;Barcelona;;08001;España\r\n"
                                     "ADR;TYPE=WORK:;;Avenida Dos 2;Barcelona;;08002;España\r\n");

// A card with a labelled line of nearly every kind.
const QByteArray Zola = card("UID:zola\r\nFN:Dr. Émile Édouard Zola Jr.\r\nN:Zola;Émile;Édouard;Dr.;Jr.\r\n"
                             "TEL;TYPE=HOME:+33 1 4000 0001\r\nTEL;TYPE=WORK:+33 1 4000 0002\r\n"
                             "item1.TEL;TYPE=CELL:+33 6 0000 0003\r\nitem1.X-ABLabel:Abuela\r\n"
                             "EMAIL;TYPE=INTERNET:emile@example.fr\r\n"
                             "EMAIL;TYPE=INTERNET,WORK:zola@aurore.example.fr\r\n"
                             "ORG:L'Aurore;Rédaction\r\nTITLE:Écrivain\r\nBDAY:1840-04-02\r\n"
                             "URL:https://zola.example.fr\r\nNOTE:Llamar por la tarde\r\n"
                             "CATEGORIES:escritores\r\n");

// A first name longer than its field: cut in the field, whole in the box.
const QByteArray LongName = card("UID:max\r\nFN:Maximiliano Alejandro Fernández de Córdoba\r\n"
                                 "N:Fernández de Córdoba;Maximiliano Alejandro;;;\r\nTEL:+34 600 000 001\r\n");

// Changes `contact` as a user would: "Fname=Max" sets a field; "old => new"
// changes the line `old` of Address & Notes into `new`, or removes it when
// `new` is empty; " => new" adds a line at the end; "top: old" moves line
// `old` to the top.
void applyEdits(ContactRecord& contact, const QStringList& edits)
{
    QStringList box = contact.Address.split(QLatin1Char('\n'));
    for (const QString& edit : edits) {
        const qsizetype equals = edit.indexOf(QLatin1Char('='));
        const qsizetype arrow = edit.indexOf(QLatin1String(" => "));
        if (arrow < 0 && edit.startsWith(QLatin1String("top: "))) {
            const QString line = edit.mid(5);
            QVERIFY2(box.removeOne(line), qPrintable(line));
            box.prepend(line);
        } else if (arrow < 0 && equals > 0) {
            const QString field = edit.left(equals);
            const QString value = edit.mid(equals + 1);
            QString* fields[] = {&contact.Fname, &contact.Lname, &contact.Phone, &contact.Fax, &contact.Email};
            const QStringList names{"Fname", "Lname", "Phone", "Fax", "Email"};
            QVERIFY2(names.contains(field), qPrintable(field));
            *fields[names.indexOf(field)] = value;
        } else {
            QVERIFY2(arrow >= 0, qPrintable(edit));
            const QString from = edit.left(arrow);
            const QString to = edit.mid(arrow + 4);
            if (from.isEmpty()) {
                box << to;
                continue;
            }
            const qsizetype at = box.indexOf(from);
            QVERIFY2(at >= 0, qPrintable(from + QStringLiteral(" is not in:\n") + box.join(u'\n')));
            if (to.isEmpty())
                box.removeAt(at);
            else
                box[at] = to;
        }
    }
    contact.Address = box.join(QLatin1Char('\n'));
}

// The lines of `after` not in `before`, and of `before` not in `after`.
void difference(const QStringList& before, const QStringList& after, QStringList& removed, QStringList& added)
{
    for (const QString& line : before)
        if (!after.contains(line))
            removed << line;
    for (const QString& line : after)
        if (!before.contains(line))
            added << line;
}

QStringList sortedLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.sort();
    return lines;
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

// One table of (kept card, edit of the contact) -> what changes in the card
// sent: the lines it loses and gains. Every other line goes out as it came.
void TestVCardWriter::boxEdits_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("readsBack"); // the card sent gives the edited contact back

    const QString homeAddress = QStringLiteral("ADR;TYPE=HOME:;;Calle Uno 1;Barcelona;;08001;España");
    const QString workAddress = QStringLiteral("ADR;TYPE=WORK:;;Avenida Dos 2;Barcelona;;08002;España");
    QTest::newRow("two addresses: a street changed")
        << TwoAddresses << 1 << QStringList{"Calle Uno 1 => Calle Uno 11"} << QStringList{homeAddress}
        << QStringList{"ADR;TYPE=HOME:;;Calle Uno 11;Barcelona;;08001;España"} << true;
    QTest::newRow("two addresses: a street changed, Spanish labels")
        << TwoAddresses << 2 << QStringList{"Calle Uno 1 => Calle Uno 11", " => Portero: 3º"}
        << QStringList{homeAddress}
        << QStringList{"ADR;TYPE=HOME:;;Calle Uno 11;Barcelona;;08001;España", "NOTE:Portero: 3º"} << true;
    QTest::newRow("two addresses: a postal code changed")
        << TwoAddresses << 1 << QStringList{"08001 Barcelona => 08003 Barcelona"} << QStringList{homeAddress}
        << QStringList{"ADR;TYPE=HOME:;;Calle Uno 1;Barcelona;;08003;España"} << true;
    QTest::newRow("two addresses: a country removed")
        << TwoAddresses << 1 << QStringList{"España => "} << QStringList{homeAddress}
        << QStringList{"ADR;TYPE=HOME:;;Calle Uno 1;Barcelona;;08001;"} << true;
    QTest::newRow("two addresses: the first one removed")
        << TwoAddresses << 1 << QStringList{"Calle Uno 1 => ", "08001 Barcelona => ", "España => "}
        << QStringList{homeAddress} << QStringList{} << false; // the work address is shown first then
    QTest::newRow("two addresses: the labelled one changed")
        << TwoAddresses << 1
        << QStringList{"Address (work): Avenida Dos 2, 08002 Barcelona, España => "
                       "Address (work): Avenida Dos 22, 08002 Barcelona, España"}
        << QStringList{workAddress} << QStringList{"ADR;TYPE=WORK:;;Avenida Dos 22;Barcelona;;08002;España"} << true;
    QTest::newRow("two addresses: the labelled one changed, Spanish labels")
        << TwoAddresses << 2
        << QStringList{"Dirección (trabajo): Avenida Dos 2, 08002 Barcelona, España => "
                       "Dirección (trabajo): Avenida Dos 2, 08002 Barcelona"}
        << QStringList{workAddress} << QStringList{"ADR;TYPE=WORK:;;Avenida Dos 2;Barcelona;;08002;"} << true;
    QTest::newRow("two addresses: a line added to the labelled one")
        << TwoAddresses << 1
        << QStringList{"Address (work): Avenida Dos 2, 08002 Barcelona, España => "
                       "Address (work): Avenida Dos 2, Planta 3, 08002 Barcelona, España"}
        << QStringList{workAddress}
        << QStringList{"ADR;TYPE=WORK:;;Avenida Dos 2\\nPlanta 3\\n08002 Barcelona\\nEspaña;;;;"} << true;
    QTest::newRow("two addresses: the labelled one removed")
        << TwoAddresses << 1 << QStringList{"Address (work): Avenida Dos 2, 08002 Barcelona, España => "}
        << QStringList{workAddress} << QStringList{} << true;
    QTest::newRow("two addresses: the whole box rewritten")
        << TwoAddresses << 1
        << QStringList{"Calle Uno 1 => Somewhere else", "08001 Barcelona => ", "España => ",
                       "Address (work): Avenida Dos 2, 08002 Barcelona, España => "}
        << QStringList{homeAddress, workAddress} << QStringList{"NOTE:Somewhere else"} << true;

    QTest::newRow("Zola: a line added at the end")
        << Zola << 1 << QStringList{" => Call after five"} << QStringList{"NOTE:Llamar por la tarde"}
        << QStringList{"NOTE:Llamar por la tarde\\nCall after five"} << true;
    QTest::newRow("Zola: a line added at the end, Spanish labels")
        << Zola << 2 << QStringList{" => Después de las cinco"} << QStringList{"NOTE:Llamar por la tarde"}
        << QStringList{"NOTE:Llamar por la tarde\\nDespués de las cinco"} << true;
    QTest::newRow("Zola: the note changed")
        << Zola << 1 << QStringList{"Llamar por la tarde => Llamar por la mañana"}
        << QStringList{"NOTE:Llamar por la tarde"} << QStringList{"NOTE:Llamar por la mañana"} << true;
    QTest::newRow("Zola: the note removed") << Zola << 1 << QStringList{"Llamar por la tarde => "}
                                            << QStringList{"NOTE:Llamar por la tarde"} << QStringList{} << true;
    QTest::newRow("Zola: the birthday changed")
        << Zola << 1 << QStringList{"Birthday: 1840-04-02 => Birthday: 1840-04-03"} << QStringList{"BDAY:1840-04-02"}
        << QStringList{"BDAY:1840-04-03"} << true;
    QTest::newRow("Zola: the birthday changed, Spanish labels")
        << Zola << 2 << QStringList{"Cumpleaños: 1840-04-02 => Cumpleaños: 1840-04-03"}
        << QStringList{"BDAY:1840-04-02"} << QStringList{"BDAY:1840-04-03"} << true;
    QTest::newRow("Zola: the birthday removed") << Zola << 1 << QStringList{"Birthday: 1840-04-02 => "}
                                                << QStringList{"BDAY:1840-04-02"} << QStringList{} << true;
    QTest::newRow("Zola: a labelled number changed")
        << Zola << 1 << QStringList{"Phone (work): +33 1 4000 0002 => Phone (work): +33 1 4000 0009"}
        << QStringList{"TEL;TYPE=WORK:+33 1 4000 0002"} << QStringList{"TEL;TYPE=WORK:+33 1 4000 0009"} << true;
    QTest::newRow("Zola: a labelled number changed, Spanish labels")
        << Zola << 2 << QStringList{"Teléfono (trabajo): +33 1 4000 0002 => Teléfono (trabajo): +33 1 4000 0009"}
        << QStringList{"TEL;TYPE=WORK:+33 1 4000 0002"} << QStringList{"TEL;TYPE=WORK:+33 1 4000 0009"} << true;
    QTest::newRow("Zola: a number's kind changed")
        << Zola << 1 << QStringList{"Phone (work): +33 1 4000 0002 => Phone (home, mobile): +33 1 4000 0002"}
        << QStringList{"TEL;TYPE=WORK:+33 1 4000 0002"} << QStringList{"TEL;TYPE=HOME,CELL:+33 1 4000 0002"} << true;
    QTest::newRow("Zola: a number's own label changed")
        << Zola << 2 << QStringList{"Teléfono (Abuela): +33 6 0000 0003 => Teléfono (Abuelo): +33 6 0000 0003"}
        << QStringList{"item1.X-ABLabel:Abuela"} << QStringList{"item1.X-ABLabel:Abuelo"} << true;
    QTest::newRow("Zola: a labelled number removed")
        << Zola << 1 << QStringList{"Phone (Abuela): +33 6 0000 0003 => "}
        << QStringList{"item1.TEL;TYPE=CELL:+33 6 0000 0003", "item1.X-ABLabel:Abuela"} << QStringList{} << true;
    QTest::newRow("Zola: a labelled e-mail changed")
        << Zola << 1 << QStringList{"E-mail (work): zola@aurore.example.fr => E-mail (work): zola@example.fr"}
        << QStringList{"EMAIL;TYPE=INTERNET,WORK:zola@aurore.example.fr"}
        << QStringList{"EMAIL;TYPE=INTERNET,WORK:zola@example.fr"} << true;
    QTest::newRow("Zola: the middle name removed")
        << Zola << 1 << QStringList{"Middle name: Édouard => "} << QStringList{"N:Zola;Émile;Édouard;Dr.;Jr."}
        << QStringList{"N:Zola;Émile;;Dr.;Jr."} << true;
    QTest::newRow("Zola: the prefix changed, Spanish labels")
        << Zola << 2 << QStringList{"Tratamiento: Dr. => Tratamiento: Prof."}
        << QStringList{"N:Zola;Émile;Édouard;Dr.;Jr."} << QStringList{"N:Zola;Émile;Édouard;Prof.;Jr."} << true;
    QTest::newRow("Zola: the company's unit changed")
        << Zola << 1 << QStringList{"Company: L'Aurore, Rédaction => Company: L'Aurore, Dirección"}
        << QStringList{"ORG:L'Aurore;Rédaction"} << QStringList{"ORG:L'Aurore;Dirección"} << true;
    QTest::newRow("Zola: the job title removed")
        << Zola << 2 << QStringList{"Cargo: Écrivain => "} << QStringList{"TITLE:Écrivain"} << QStringList{} << true;
    QTest::newRow("Zola: lines moved") << Zola << 1
                                       << QStringList{"top: Birthday: 1840-04-02", "top: Company: L'Aurore, Rédaction"}
                                       << QStringList{} << QStringList{} << true;
    QTest::newRow("Zola: a line in the form of a labelled one is a note")
        << Zola << 1 << QStringList{" => Phone: 555 0101"} << QStringList{"NOTE:Llamar por la tarde"}
        << QStringList{"NOTE:Llamar por la tarde\\nPhone: 555 0101"} << true;
    QTest::newRow("Zola: the phone field changed")
        << Zola << 1 << QStringList{"Phone=+33 1 4000 0007"} << QStringList{"TEL;TYPE=HOME:+33 1 4000 0001"}
        << QStringList{"TEL;TYPE=HOME:+33 1 4000 0007"} << true;
    QTest::newRow("Zola: the last name changed")
        << Zola << 1 << QStringList{"Lname=Zolà"}
        << QStringList{"FN:Dr. Émile Édouard Zola Jr.", "N:Zola;Émile;Édouard;Dr.;Jr."}
        << QStringList{"FN:Dr. Émile Édouard Zolà Jr.", "N:Zolà;Émile;Édouard;Dr.;Jr."} << true;

    QTest::newRow("a long first name: only the note changed")
        << LongName << 1 << QStringList{" => Regalo: libros"} << QStringList{} << QStringList{"NOTE:Regalo: libros"}
        << true;
    QTest::newRow("a long first name: its whole value changed")
        << LongName << 1 << QStringList{"First name: Maximiliano Alejandro => First name: Maximiliano Alejandrino"}
        << QStringList{"FN:Maximiliano Alejandro Fernández de Córdoba",
                       "N:Fernández de Córdoba;Maximiliano Alejandro;;;"}
        << QStringList{"FN:Maximiliano Alejandrino Fernández de Córdoba",
                       "N:Fernández de Córdoba;Maximiliano Alejandrino;;;"}
        << true;
    QTest::newRow("a long first name: the field changed")
        << LongName << 2 << QStringList{"Fname=Max"}
        << QStringList{"FN:Maximiliano Alejandro Fernández de Córdoba",
                       "N:Fernández de Córdoba;Maximiliano Alejandro;;;"}
        << QStringList{"FN:Max Fernández de Córdoba", "N:Fernández de Córdoba;Max;;;"}
        << false; // the line with the old whole value is still in the box
    QTest::newRow("a long first name: the last name changed")
        << LongName << 1 << QStringList{"Lname=Fernández"}
        << QStringList{"FN:Maximiliano Alejandro Fernández de Córdoba",
                       "N:Fernández de Córdoba;Maximiliano Alejandro;;;"}
        << QStringList{"FN:Maximiliano Alejandro Fernández", "N:Fernández;Maximiliano Alejandro;;;"} << true;
    QTest::newRow("a long first name: its line removed")
        << LongName << 1 << QStringList{"First name: Maximiliano Alejandro => "} << QStringList{} << QStringList{}
        << false;

    const QByteArray longPhone = card("UID:p\r\nFN:Eva Gil\r\nN:Gil;Eva;;;\r\nTEL:+34 (91) 555-12-34 ext 5\r\n");
    QTest::newRow("a number cut by an older import stands for the whole one")
        << longPhone << 1 << QStringList{"Phone=+34 (91) 555-12-", " => Llamar"} << QStringList{}
        << QStringList{"NOTE:Llamar"} << false;
    QTest::newRow("a number too long for its field is a labelled line")
        << longPhone << 1 << QStringList{"Phone: +34 (91) 555-12-34 ext 5 => Phone: +34 (91) 555-12-34 ext 6"}
        << QStringList{"TEL:+34 (91) 555-12-34 ext 5"} << QStringList{"TEL:+34 (91) 555-12-34 ext 6"} << true;

    const QByteArray company = card("UID:c\r\nKIND:org\r\nFN:Acme Ltd\r\nORG:Acme Ltd;Ventas\r\nTEL:900\r\n", "4.0");
    QTest::newRow("a company: its name changed")
        << company << 1 << QStringList{"Lname=Acme Group"} << QStringList{"FN:Acme Ltd", "ORG:Acme Ltd;Ventas"}
        << QStringList{"FN:Acme Group", "ORG:Acme Group;Ventas"} << false; // the units' line still names Acme Ltd
    QTest::newRow("a company: its units' line changed")
        << company << 2 << QStringList{"Empresa: Acme Ltd, Ventas => Empresa: Acme Ltd, Compras"}
        << QStringList{"ORG:Acme Ltd;Ventas"} << QStringList{"ORG:Acme Ltd;Compras"} << true;
    QTest::newRow("a company: a person's name given")
        << company << 1 << QStringList{"Fname=Ana"} << QStringList{"KIND:org", "FN:Acme Ltd"}
        << QStringList{"FN:Ana Acme Ltd", "N:Acme Ltd;Ana;;;"} << false; // its company is a line now

    const QByteArray labelOnly = card("UID:l\r\nFN:Eva Gil\r\nN:Gil;Eva;;;\r\n"
                                      "ADR;TYPE=home;LABEL=\"Calle 1\\nMadrid\":;;;;;;\r\n",
                                      "4.0");
    QTest::newRow("an address given only as text") << labelOnly << 1 << QStringList{"Madrid => Lugo"}
                                                   << QStringList{"ADR;TYPE=home;LABEL=\"Calle 1\\nMadrid\":;;;;;;"}
                                                   << QStringList{"ADR;TYPE=home:;;Calle 1\\nLugo;;;;"} << true;
    const QByteArray outlook =
        card("N:Gil;Eva;;;\r\nLABEL;HOME;ENCODING=QUOTED-PRINTABLE:Calle 1=0D=0AMadrid\r\n", "2.1");
    QTest::newRow("an Outlook label, written as 3.0")
        << outlook << 1 << QStringList{"Madrid => Lugo"} << QStringList{"LABEL;TYPE=HOME:Calle 1\\nMadrid"}
        << QStringList{"LABEL;TYPE=HOME:Calle 1\\nLugo"} << true;
}

void TestVCardWriter::boxEdits()
{
    QFETCH(QByteArray, kept);
    QFETCH(int, language);
    QFETCH(QStringList, edits);
    QFETCH(bool, readsBack);
    const LanguageCode code = LanguageCode(language);
    const std::optional<MappedContact> given = readVCard(kept, code);
    QVERIFY(given);
    ContactRecord contact = given->record;
    applyEdits(contact, edits);
    if (QTest::currentTestFailed())
        return;
    const VCardVersion version = kept.contains("VERSION:4.0") ? VCardVersion::V40 : VCardVersion::V30;
    const QByteArray sent = writeVCard(contact, given->uid, version, kept, code);

    QStringList before = logicalLines(kept);
    if (kept.contains("VERSION:2.1")) // compared as a 3.0 card would have it
        before = logicalLines(writeVCard(given->record, given->uid, version, kept, code));
    QStringList removed;
    QStringList added;
    difference(before, logicalLines(sent), removed, added);
    QTEST(removed, "removed");
    QTEST(added, "added");

    // The next read of the card sent gives the same fields and lines.
    if (readsBack) {
        const ContactRecord back = readVCard(sent, code)->record;
        QCOMPARE(sortedLines(back.Address), sortedLines(contact.Address));
        ContactRecord fields = back;
        fields.Address = contact.Address;
        QCOMPARE(fields, contact);
    }
}

// An unedited contact's card goes out as it came in, in its own version;
// a version that needs N or FN the card lacks gets them from the whole
// names, never from values cut to a field and never from an e-mail.
void TestVCardWriter::unchangedCardGoesOutAsItCame_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");

    const int v3 = int(VCardVersion::V30);
    const int v4 = int(VCardVersion::V40);
    const QByteArray foundation = card("UID:f\r\nFN:Fundación Española para la Cooperación\r\n"
                                       "TEL:+34 900 000 000\r\n",
                                       "4.0");
    QTest::newRow("4.0 without N, as 4.0") << foundation << v4 << QStringList{} << QStringList{};
    QTest::newRow("4.0 without N, as 3.0")
        << foundation << v3 << QStringList{} << QStringList{"N:Española para la Cooperación;Fundación;;;"};
    const QByteArray company = card("UID:c\r\nKIND:org\r\nFN:Fundación Española para la Cooperación\r\n"
                                    "ORG:Fundación Española para la Cooperación\r\n",
                                    "4.0");
    QTest::newRow("a company without N, as 4.0") << company << v4 << QStringList{} << QStringList{};
    QTest::newRow("a company without N, as 3.0")
        << company << v3 << QStringList{"KIND:org"} << QStringList{"X-ABShowAs:COMPANY", "N:;;;;"};
    const QByteArray email = card("UID:e\r\nFN:otro.correo@example.com\r\nEMAIL:otro.correo@example.com\r\n", "4.0");
    QTest::newRow("only an e-mail, as 3.0") << email << v3 << QStringList{} << QStringList{"N:;;;;"};
    const QByteArray noFormattedName = card("UID:n\r\nN:Fernández de Córdoba y Montenegro;Maximiliano;José;Don;\r\n");
    QTest::newRow("3.0 without FN") << noFormattedName << v3 << QStringList{}
                                    << QStringList{"FN:Don Maximiliano José Fernández de Córdoba y Montenegro"};
    QTest::newRow("3.0 without FN, as 4.0") << noFormattedName << v4 << QStringList{}
                                            << QStringList{"FN:Don Maximiliano José Fernández de Córdoba y Montenegro"};
    const QByteArray nothing = card("UID:x\r\nTEL:1\r\n");
    QTest::newRow("no names at all, as 3.0") << nothing << v3 << QStringList{} << QStringList{"FN:", "N:;;;;"};
}

void TestVCardWriter::unchangedCardGoesOutAsItCame()
{
    QFETCH(QByteArray, kept);
    QFETCH(int, version);
    const std::optional<MappedContact> given = readVCard(kept, English);
    QVERIFY(given);
    const QByteArray fast = writeUnchangedVCard(given->uid, VCardVersion(version), kept);
    const QByteArray slow = writeVCard(given->record, given->uid, VCardVersion(version), kept, English);
    QCOMPARE(fast, slow);
    QStringList removed;
    QStringList gained;
    difference(logicalLines(kept), logicalLines(fast), removed, gained);
    QTEST(removed, "removed");
    QTEST(gained, "added");
    QCOMPARE(readVCard(fast, English)->record, given->record);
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

// Cards of one version written in the other: what the other version lacks
// is converted (RFC 2426, RFC 6350 and its appendix A), the rest kept.
const QByteArray Card40 = card("UID:urn:uuid:v4\r\nKIND:org\r\nFN:Acme Ltd\r\nORG:Acme Ltd\r\n"
                               "TEL;VALUE=uri;TYPE=work;PREF=1:tel:+34-91-555-1234;ext=12\r\n"
                               "TEL;TYPE=cell;PREF=2:+34 600 000 000\r\nEMAIL;PREF=1:info@acme.example\r\n"
                               "ADR;TYPE=work;LABEL=\"Gran Vía 1\\nMadrid\":;;Gran Vía 1;Madrid;;28013;España\r\n"
                               "BDAY:--0412\r\nANNIVERSARY:20100601\r\nGEO:geo:40.4168,-3.7038\r\nGENDER:O\r\n"
                               "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\n",
                               "4.0");
const QByteArray Card30 = card("UID:v3\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                               "item1.TEL;type=CELL;type=pref:+34 600 111 222\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
                               "EMAIL;TYPE=INTERNET,HOME:ana@example.com\r\n"
                               "EMAIL;TYPE=INTERNET;TYPE=WORK;TYPE=pref:ana@work.example\r\n"
                               "ADR;TYPE=HOME,POSTAL:;;Calle Mayor 1;Madrid;;28001;España\r\n"
                               "LABEL;TYPE=HOME:Calle Mayor 1\\n28001 Madrid\r\nLABEL;TYPE=WORK:Gran Vía 2\\nMadrid\r\n"
                               "GEO:40.4168;-3.7038\r\nCLASS:PRIVATE\r\nMAILER:Evolution\r\nPROFILE:VCARD\r\n"
                               "BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-12\r\n");

void TestVCardWriter::versionsConverted_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("4.0 as 3.0") << Card40 << int(VCardVersion::V30)
                                << QStringList{"UID:urn:uuid:v4",
                                               "X-ABShowAs:COMPANY",
                                               "FN:Acme Ltd",
                                               "ORG:Acme Ltd",
                                               "TEL;TYPE=work;TYPE=pref:+34-91-555-1234 ext. 12",
                                               "TEL;TYPE=cell:+34 600 000 000",
                                               "EMAIL;TYPE=pref:info@acme.example",
                                               "ADR;TYPE=work:;;Gran Vía 1;Madrid;;28013;España",
                                               "LABEL;TYPE=work:Gran Vía 1\\nMadrid",
                                               "BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-12",
                                               "X-ANNIVERSARY:20100601",
                                               "GEO:40.4168;-3.7038",
                                               "X-GENDER:O",
                                               "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=",
                                               "N:;;;;"};
    QTest::newRow("4.0 as 4.0") << Card40 << int(VCardVersion::V40) << logicalLines(Card40);
    QTest::newRow("3.0 as 4.0") << Card30 << int(VCardVersion::V40)
                                << QStringList{"UID:v3",
                                               "FN:Ana Ruiz",
                                               "N:Ruiz;Ana;;;",
                                               "item1.TEL;type=CELL;PREF=1:+34 600 111 222",
                                               "item1.X-ABLabel:_$!<Mobile>!$_",
                                               "EMAIL;TYPE=HOME:ana@example.com",
                                               "EMAIL;TYPE=WORK;PREF=1:ana@work.example",
                                               "ADR;TYPE=HOME;LABEL=\"Calle Mayor 1\\n28001 Madrid\":;;Calle Mayor 1;"
                                               "Madrid;;28001;España",
                                               "ADR;TYPE=WORK;LABEL=\"Gran Vía 2\\nMadrid\":;;;;;;",
                                               "GEO:geo:40.4168,-3.7038",
                                               "X-CLASS:PRIVATE",
                                               "X-MAILER:Evolution",
                                               "BDAY;X-APPLE-OMIT-YEAR=1604:1604-04-12"};
    QTest::newRow("3.0 as 3.0") << Card30 << int(VCardVersion::V30) << logicalLines(Card30);
}

void TestVCardWriter::versionsConverted()
{
    QFETCH(QByteArray, kept);
    QFETCH(int, version);
    const std::optional<MappedContact> given = readVCard(kept, English);
    const QByteArray written = writeUnchangedVCard(given->uid, VCardVersion(version), kept);
    QTEST(logicalLines(written), "lines");
    // An edit goes through the same conversion.
    ContactRecord edited = given->record;
    edited.Address += QStringLiteral("\nNew line");
    QStringList lines = logicalLines(writeVCard(edited, given->uid, VCardVersion(version), kept, English));
    lines.removeAll(QStringLiteral("NOTE:New line"));
    QTEST(lines, "lines");
}

// Debian's python3-vobject reads the converted cards of both versions with
// the values and parameters each version expects.
void TestVCardWriter::independentReaderTakesBothVersions()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import vobject")}) != 0)
        QSKIP("python3-vobject is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cards.vcf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(writeUnchangedVCard("a", VCardVersion::V30, Card40));
    file.write(writeUnchangedVCard("b", VCardVersion::V40, Card30));
    file.close();
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QStringLiteral(R"(import json, sys, vobject
out = []
for card in vobject.readComponents(open(sys.argv[1], encoding="utf-8").read()):
    c = card.contents
    params = sorted(k for name in c for line in c[name] for k in line.params)
    out.append({"version": card.version.value, "tel": [t.value for t in c.get("tel", [])],
                "label": [l.value for l in c.get("label", [])], "bday": card.bday.value, "params": params,
                "adrlabel": [a.params.get("LABEL", [""])[0] for a in c.get("adr", [])]})
print(json.dumps(out))
)"),
                           file.fileName()});
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QByteArray json = process.readAllStandardOutput().trimmed();
    const QByteArray expected =
        R"([{"version": "3.0", "tel": ["+34-91-555-1234 ext. 12", "+34 600 000 000"], "label": ["Gran V\u00eda 1\nMadrid"], )"
        R"("bday": "1604-04-12", "params": ["ENCODING", "TYPE", "TYPE", "TYPE", "TYPE", "TYPE", "TYPE", )"
        R"("X-APPLE-OMIT-YEAR"], "adrlabel": [""]}, {"version": "4.0", "tel": ["+34 600 111 222"], "label": [], )"
        R"("bday": "1604-04-12", "params": ["LABEL", "LABEL", "PREF", "PREF", "TYPE", "TYPE", "TYPE", "TYPE", "TYPE", )"
        R"("X-APPLE-OMIT-YEAR"], "adrlabel": ["Calle Mayor 1\\n28001 Madrid", "Gran V\u00eda 2\\nMadrid"]}])";
    QCOMPARE(json, expected);
}

QTEST_GUILESS_MAIN(TestVCardWriter)
#include "tst_vcardwriter.moc"
