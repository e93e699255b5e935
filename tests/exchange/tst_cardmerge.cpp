// Merging cards: the value kept by default, a value on each side of each
// field in both languages (the chosen one in the field, the other a labelled
// line whose property the card keeps), kept cards joined with every property
// (exact duplicates once, Apple's groups apart, preferences following the
// choice), nicknames for names not chosen, and a merged card that gives back
// exactly the merged contact, so that an export or an edit of one line
// changes nothing else.

#include "exchange/cardmerge.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QTest>

Q_DECLARE_METATYPE(ferncard::ContactRecord)
Q_DECLARE_METATYPE(ferncard::exchange::FieldChoices)

using namespace ferncard;
using namespace ferncard::exchange;

namespace {

ContactRecord person(const QString& first, const QString& last, const QString& phone = {}, const QString& fax = {},
                     const QString& address = {}, const QString& email = {})
{
    return ContactRecord{first, last, phone, fax, address, email};
}

QByteArray card(const QByteArray& body, const QByteArray& version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "END:VCARD\r\n";
}

// The card's logical lines (folds undone), without BEGIN, VERSION and END.
QStringList logicalLines(const QByteArray& bytes)
{
    QByteArray unfolded = bytes;
    unfolded.replace("\r\n ", "");
    QStringList lines;
    for (const QByteArray& line : unfolded.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty() && !text.startsWith("BEGIN:") && !text.startsWith("END:") && !text.startsWith("VERSION:"))
            lines << QString::fromUtf8(text);
    }
    return lines;
}

MergeContact kept(const QByteArray& bytes, LanguageCode code)
{
    return {readVCard(bytes, code)->record, bytes, code};
}

// An iPhone's 3.0 card, its mobile number in Apple's group with a label.
const QByteArray Phone = card("PRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
                              "N:Muñoz;José;;Dr.;\r\nFN:Dr. José Muñoz\r\n"
                              "item1.TEL;type=CELL;type=VOICE;type=pref:+34 600 111 222\r\n"
                              "item1.X-ABLabel:_$!<Mobile>!$_\r\n"
                              "item2.EMAIL;type=INTERNET:jose@example.com\r\n"
                              "item2.X-ABLabel:_$!<Home>!$_\r\n"
                              "ADR;type=HOME:;;Calle Uno 1;Madrid;;28001;España\r\n"
                              "BDAY:1975-11-02\r\n"
                              "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ==\r\n"
                              "X-SOCIALPROFILE;type=twitter:https://example.com/jose\r\n"
                              "UID:phone-jose\r\n");
// Google's 4.0 card of the same man, with a group of the same name.
const QByteArray Google = card("UID:google-jose\r\nFN:Jose Muñoz García\r\nN:Muñoz García;Jose;Luis;;Jr.\r\n"
                               "item1.TEL;TYPE=work;PREF=1:600111222\r\n"
                               "item1.X-ABLabel:Oficina\r\n"
                               "TEL;TYPE=fax:+34 91 555 12 34\r\n"
                               "EMAIL;TYPE=home:jose@example.com\r\n"
                               "EMAIL;TYPE=work:jose.munoz@work.example.com\r\n"
                               "ADR;TYPE=work:;;Avenida Dos 2;Madrid;;28002;España\r\n"
                               "NOTE:Met at the fair\r\n"
                               "CATEGORIES:clients\r\n"
                               "REV:20240101T000000Z\r\n",
                               "4.0");

} // namespace

class TestCardMerge : public QObject
{
    Q_OBJECT

private slots:
    void defaultChoices_data();
    void defaultChoices();
    void valueOnEachSide_data();
    void valueOnEachSide();
    void addressAndNotesOnEachSide();
    void keptCardsJoined();
    void choiceIsPreferredOverTheOthers_data();
    void choiceIsPreferredOverTheOthers();
    void nicknames_data();
    void nicknames();
    void mergedCardGivesTheMergedContact_data();
    void mergedCardGivesTheMergedContact();
    void editOfOneLineAfterAMerge();
    void addedLines();
};

void TestCardMerge::defaultChoices_data()
{
    QTest::addColumn<ContactRecord>("a");
    QTest::addColumn<ContactRecord>("b");
    QTest::addColumn<FieldChoices>("choices");
    QTest::newRow("the one that has a value")
        << person("Ana", "", "", "555 0101", "", "ana@example.com")
        << person("", "Ruiz", "600 111 222", "", "Notas", "") << FieldChoices{0, 1, 1, 0, 1, 0};
    QTest::newRow("the longer of two") << person("Ana", "Ruiz", "600111222", "", "", "a@example.com")
                                       << person("Ana María", "Ruiz", "+34 600 111 222", "", "", "ana@example.com")
                                       << FieldChoices{1, 0, 1, 0, 0, 1};
    QTest::newRow("equally long: the first")
        << person("Ana", "Ruiz", "555 0101") << person("ANA", "RUIZ", "555 0202") << FieldChoices{0, 0, 0, 0, 0, 0};
    QTest::newRow("blanks count for nothing")
        << person("Ana  ", "Ruiz") << person("Anna", "Ruiz") << FieldChoices{1, 0, 0, 0, 0, 0};
}

void TestCardMerge::defaultChoices()
{
    QFETCH(ContactRecord, a);
    QFETCH(ContactRecord, b);
    QFETCH(FieldChoices, choices);
    QCOMPARE(exchange::defaultChoices({a, b}), choices);
    for (int field = 0; field < 6; ++field)
        QVERIFY(mayChoose({a, b}, field, choices[std::size_t(field)]));
    QVERIFY(!mayChoose({person("Ana", ""), person("", "")}, 0, 1)); // never an empty value over one
    QVERIFY(mayChoose({person("Ana", ""), person("", "")}, 1, 1));  // empty on both sides
}

void TestCardMerge::valueOnEachSide_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<LanguageCode>("code");
    QTest::addColumn<QString>("otherLine"); // the value not chosen, as a line of Address & Notes
    const char* fields[] = {"first name", "last name", "phone", "fax", "", "e-mail"};
    for (const LanguageCode code : {English, Spanish})
        for (const int field : {0, 1, 2, 3, 5})
            for (const int chosen : {0, 1}) {
                const bool es = code == Spanish;
                // The two contacts: "Ana Ruiz 600 111 222, fax 555 0101, ana@example.com" and
                // "Anabel Ortiz 699 000 000, fax 555 0909, anabel@example.es".
                const QString names[2] = {QStringLiteral("Ana Ruiz"), QStringLiteral("Anabel Ortiz")};
                QString other;
                switch (field) {
                case 0:
                    other = (es ? "Apodo: " : "Nickname: ")
                            + (chosen == 0 ? QStringLiteral("Anabel Ruiz") : QStringLiteral("Ana Ruiz"));
                    break;
                case 1:
                    other = (es ? "Apodo: " : "Nickname: ")
                            + (chosen == 0 ? QStringLiteral("Ana Ortiz") : QStringLiteral("Ana Ruiz"));
                    break;
                case 2:
                    other = (es ? QStringLiteral("Teléfono: ") : QStringLiteral("Phone: "))
                            + (chosen == 0 ? QStringLiteral("699 000 000") : QStringLiteral("600 111 222"));
                    break;
                case 3:
                    other = QStringLiteral("Fax: ")
                            + (chosen == 0 ? QStringLiteral("555 0909") : QStringLiteral("555 0101"));
                    break;
                default:
                    other = (es ? QStringLiteral("Correo: ") : QStringLiteral("E-mail: "))
                            + (chosen == 0 ? QStringLiteral("anabel@example.es") : QStringLiteral("ana@example.com"));
                }
                Q_UNUSED(names);
                QTest::addRow("%s from contact %d, %s", fields[field], chosen + 1, es ? "Spanish" : "English")
                    << field << chosen << code << other;
            }
}

void TestCardMerge::valueOnEachSide()
{
    QFETCH(int, field);
    QFETCH(int, chosen);
    QFETCH(LanguageCode, code);
    QFETCH(QString, otherLine);
    const ContactRecord a = person("Ana", "Ruiz", "600 111 222", "555 0101", "", "ana@example.com");
    const ContactRecord b = person("Anabel", "Ortiz", "699 000 000", "555 0909", "", "anabel@example.es");
    // Only the field under test differs; the others are the first contact's.
    ContactRecord second = a;
    const QString* from[] = {&b.Fname, &b.Lname, &b.Phone, &b.Fax, &b.Address, &b.Email};
    QString* to[] = {&second.Fname, &second.Lname, &second.Phone, &second.Fax, &second.Address, &second.Email};
    *to[field] = *from[field];
    FieldChoices choices{};
    choices[std::size_t(field)] = chosen;

    const MergedCard merged = mergeCards({{a, {}, 0}, {second, {}, 0}}, choices, "urn:uuid:merged", code);
    QCOMPARE(fieldValue(merged.record, field), fieldValue(chosen == 0 ? a : second, field));
    for (int other = 0; other < 6; ++other)
        if (other != field && other != 4)
            QCOMPARE(fieldValue(merged.record, other), fieldValue(a, other));
    QVERIFY2(merged.record.Address.split(QLatin1Char('\n')).contains(otherLine), qPrintable(merged.record.Address));
    QCOMPARE(merged.language, code);
    // The value not chosen is a property of the card, not text of its note.
    const QString notChosen = otherLine.section(QStringLiteral(": "), 1);
    bool property = false;
    for (const QString& line : logicalLines(merged.card))
        property = property || (!line.startsWith(QLatin1String("NOTE")) && line.endsWith(notChosen));
    QVERIFY2(property, merged.card.constData());
    QVERIFY(!merged.card.contains("NOTE"));
}

void TestCardMerge::addressAndNotesOnEachSide()
{
    const ContactRecord a = person("Ana", "Ruiz", "", "", "Calle Mayor 1\nMadrid\nVecina del 3º");
    const ContactRecord b = person("Ana", "Ruiz", "", "", "Dentista, martes y jueves");
    for (const int chosen : {0, 1}) {
        FieldChoices choices{};
        choices[4] = chosen;
        const MergedCard merged = mergeCards({{a, {}, 0}, {b, {}, 0}}, choices, "urn:uuid:m", English);
        // Both texts are notes now, the chosen one first.
        const QString expected = chosen == 0 ? a.Address + "\n" + b.Address : b.Address + "\n" + a.Address;
        QCOMPARE(merged.record.Address, expected);
    }
    // A kept card's address: the chosen one is the address shown, the other
    // an "Address (kinds): ..." line.
    const MergedCard cards = mergeCards({kept(Phone, English), kept(Google, English)}, FieldChoices{0, 0, 0, 0, 1, 0},
                                        "urn:uuid:m", English);
    const QStringList lines = cards.record.Address.split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(0, 3), (QStringList{"Avenida Dos 2", "28002 Madrid", "España"}));
    QVERIFY2(lines.contains("Address (home): Calle Uno 1, 28001 Madrid, España"), qPrintable(cards.record.Address));
    QCOMPARE(lines.at(3), QStringLiteral("Met at the fair"));
}

void TestCardMerge::keptCardsJoined()
{
    const MergedCard merged =
        mergeCards({kept(Phone, English), kept(Google, English)}, FieldChoices{}, "phone-jose", English);
    const QStringList lines = logicalLines(merged.card);
    // The first card's properties as an export writes them (its UID given
    // again, its N below), the second's that it lacked.
    const QByteArray first = writeVCard(readVCard(Phone, English)->record, {}, VCardVersion::V30, Phone, English);
    for (const QString& line : logicalLines(first))
        QVERIFY2(lines.contains(line) || line.startsWith(QLatin1String("N:")), qPrintable(line));
    for (const char* line :
         {"TEL;TYPE=fax:+34 91 555 12 34", "EMAIL;TYPE=work:jose.munoz@work.example.com",
          "ADR;TYPE=work:;;Avenida Dos 2;Madrid;;28002;España", "NOTE:Met at the fair", "CATEGORIES:clients"})
        QVERIFY2(lines.contains(QString::fromUtf8(line)), line);
    // An e-mail both have once; the second card's UID, REV and names give way.
    QCOMPARE(merged.card.count("jose@example.com"), 1);
    QCOMPARE(lines.filter(QStringLiteral("UID:")), QStringList{"UID:phone-jose"});
    QVERIFY(!merged.card.contains("google-jose") && !merged.card.contains("REV:"));
    QCOMPARE(lines.filter(QRegularExpression("^N:")), QStringList{"N:Muñoz;José;Luis;Dr.;Jr."});
    // Apple's two groups called item1 stay apart: each label with its number.
    const QStringList box = merged.record.Address.split(QLatin1Char('\n'));
    QVERIFY2(box.contains("Phone (Oficina): 600111222"), qPrintable(merged.record.Address));
    QCOMPARE(merged.record.Phone, QStringLiteral("+34 600 111 222"));
    QVERIFY(merged.card.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    QVERIFY(merged.added > 0);
}

void TestCardMerge::choiceIsPreferredOverTheOthers_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("phone");
    QTest::newRow("the first card's number, the second's preference dropped") << 0 << "+34 600 111 222";
    QTest::newRow("the second card's preferred number") << 1 << "600111222";
}

void TestCardMerge::choiceIsPreferredOverTheOthers()
{
    QFETCH(int, chosen);
    QFETCH(QString, phone);
    FieldChoices choices{};
    choices[2] = chosen;
    const MergedCard merged = mergeCards({kept(Phone, English), kept(Google, English)}, choices, "u", English);
    QCOMPARE(merged.record.Phone, phone);
    const std::optional<MappedContact> again = readVCard(merged.card, English);
    QCOMPARE(again->record.Phone, phone);
    // Both numbers are still in the card, one preference at most.
    QVERIFY(merged.card.contains("+34 600 111 222") && merged.card.contains("600111222"));
    QVERIFY(merged.card.count("PREF") + merged.card.count("pref") <= 1);
}

void TestCardMerge::nicknames_data()
{
    QTest::addColumn<ContactRecord>("a");
    QTest::addColumn<ContactRecord>("b");
    QTest::addColumn<FieldChoices>("choices");
    QTest::addColumn<QStringList>("nicknames");
    QTest::newRow("other accents and capitals: no nickname")
        << person("José", "Muñoz") << person("JOSE", "MUNOZ") << FieldChoices{} << QStringList{};
    QTest::newRow("a name with no word of its own: no nickname")
        << person("José", "Muñoz") << person("José", "Muñoz García") << FieldChoices{0, 1, 0, 0, 0, 0} << QStringList{};
    QTest::newRow("another first name") << person("José", "Muñoz") << person("Pepe", "Muñoz") << FieldChoices{}
                                        << QStringList{"Nickname: Pepe Muñoz"};
    QTest::newRow("each side gives up a part")
        << person("José", "Muñoz") << person("Pepe", "Muñoz García") << FieldChoices{1, 0, 0, 0, 0, 0}
        << QStringList{"Nickname: José Muñoz", "Nickname: Pepe Muñoz García"};
    QTest::newRow("a company's name") << person("", "Acme") << person("Ana", "Ruiz") << FieldChoices{1, 1, 0, 0, 0, 0}
                                      << QStringList{"Nickname: Acme"};
}

void TestCardMerge::nicknames()
{
    QFETCH(ContactRecord, a);
    QFETCH(ContactRecord, b);
    QFETCH(FieldChoices, choices);
    QFETCH(QStringList, nicknames);
    const MergedCard merged = mergeCards({{a, {}, 0}, {b, {}, 0}}, choices, "u", English);
    QCOMPARE(merged.record.Address.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("Nickname:")),
             nicknames);
}

void TestCardMerge::mergedCardGivesTheMergedContact_data()
{
    QTest::addColumn<QList<QByteArray>>("cards"); // empty: a contact typed here
    QTest::addColumn<FieldChoices>("choices");
    QTest::addColumn<LanguageCode>("code");
    QTest::newRow("two kept cards, defaults") << QList<QByteArray>{Phone, Google} << FieldChoices{} << English;
    QTest::newRow("two kept cards, the second's values")
        << QList<QByteArray>{Phone, Google} << FieldChoices{1, 1, 1, 1, 1, 1} << Spanish;
    QTest::newRow("a 4.0 card first") << QList<QByteArray>{Google, Phone} << FieldChoices{1, 0, 1, 0, 1, 0} << English;
    QTest::newRow("a kept card and a typed contact")
        << QList<QByteArray>{Phone, {}} << FieldChoices{0, 1, 1, 1, 1, 1} << Spanish;
    QTest::newRow("three contacts") << QList<QByteArray>{{}, Google, Phone} << FieldChoices{2, 1, 0, 1, 0, 2}
                                    << English;
}

void TestCardMerge::mergedCardGivesTheMergedContact()
{
    QFETCH(QList<QByteArray>, cards);
    QFETCH(FieldChoices, choices);
    QFETCH(LanguageCode, code);
    std::vector<MergeContact> contacts;
    for (const QByteArray& bytes : cards)
        contacts.push_back(bytes.isEmpty() ? MergeContact{person("Pepe", "Muñoz", "+34 600 999 999", "",
                                                                 "Typed here\nTwo lines", "pepe@example.org"),
                                                          {},
                                                          0}
                                           : kept(bytes, code));
    std::vector<ContactRecord> records;
    for (const MergeContact& contact : contacts)
        records.push_back(contact.record);
    for (int field = 0; field < 6; ++field)
        if (!mayChoose(records, field, choices[std::size_t(field)]))
            choices[std::size_t(field)] = exchange::defaultChoices(records)[std::size_t(field)];
    const MergedCard merged = mergeCards(contacts, choices, "urn:uuid:merged", code);
    for (const int field : {0, 1, 2, 3, 5})
        QCOMPARE(fieldValue(merged.record, field),
                 fieldValue(records[std::size_t(choices[std::size_t(field)])], field));
    // Read back, the card gives the merged contact; written back unchanged,
    // it is the very same card, so that an export or a sync sends it as it is.
    QCOMPARE(readVCard(merged.card, merged.language)->record, merged.record);
    const VCardVersion version = merged.card.contains("VERSION:4.0") ? VCardVersion::V40 : VCardVersion::V30;
    QCOMPARE(writeVCard(merged.record, "urn:uuid:merged", version, merged.card, merged.language), merged.card);
    // Every number and e-mail of every contact is still in the card.
    for (const ContactRecord& record : records)
        for (const QString* value : {&record.Phone, &record.Fax, &record.Email})
            if (!value->isEmpty())
                QVERIFY2(merged.card.contains(value->toUtf8()), qPrintable(*value));
}

void TestCardMerge::editOfOneLineAfterAMerge()
{
    const MergedCard merged = mergeCards({kept(Phone, English), kept(Google, English)}, FieldChoices{}, "u", English);
    // The user removes the line of the office number, and adds a note.
    ContactRecord edited = merged.record;
    QStringList box = edited.Address.split(QLatin1Char('\n'));
    QVERIFY(box.removeOne(QStringLiteral("Phone (Oficina): 600111222")));
    box << QStringLiteral("Call after six");
    edited.Address = box.join(QLatin1Char('\n'));
    const QByteArray written = writeVCard(edited, "u", VCardVersion::V30, merged.card, merged.language);
    QVERIFY(!written.contains("600111222"));
    QStringList before = logicalLines(merged.card);
    QStringList after = logicalLines(written);
    before.removeIf([](const QString& line) {
        return line.contains("600111222") || line.contains("Oficina") || line.startsWith("NOTE");
    });
    after.removeIf([](const QString& line) { return line.startsWith("NOTE"); });
    QCOMPARE(after, before);
    // The notes of both contacts and the new line are the note; no labelled
    // line went into it.
    const QString note = readVCard(written, English)->record.Address;
    QVERIFY(note.contains("Met at the fair") && note.contains("Call after six"));
    QCOMPARE(written.count("NOTE"), 1);
    QVERIFY(!written.contains("NOTE:Phone") && !written.contains("\\nPhone"));
}

void TestCardMerge::addedLines()
{
    QCOMPARE(exchange::addedLines("Calle Mayor 1\nMadrid", "Calle Mayor 1\nMadrid\nPhone: 555\nE-mail: a@b.c"),
             (QStringList{"Phone: 555", "E-mail: a@b.c"}));
    QCOMPARE(exchange::addedLines("Nota\nNota", "Nota\nOtra\nNota\nNota"), (QStringList{"Otra", "Nota"}));
    QCOMPARE(exchange::addedLines("", ""), QStringList{});
}

QTEST_GUILESS_MAIN(TestCardMerge)
#include "tst_cardmerge.moc"
