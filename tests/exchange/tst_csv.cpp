// CSV reading in each exporter's layout, its encodings and delimiters, and
// CSV writing.

#include "contacts/contactrecord.h"
#include "exchange/contactfile.h"
#include "exchange/csvreader.h"
#include "exchange/csvwriter.h"

#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

namespace {

// One contact's row, as the export writes it from the book.
QByteArray csvRow(const ContactRecord& contact)
{
    const QByteArray texts[] = {contact.Fname.toUtf8(), contact.Lname.toUtf8(),   contact.Phone.toUtf8(),
                                contact.Fax.toUtf8(),   contact.Address.toUtf8(), contact.Email.toUtf8()};
    QByteArray row;
    appendCsvRow(row, {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
    return row;
}

} // namespace

class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void otherColumnsGoToAddressAndNotes();
    void noteHoldingACardIsStillCsv();
    void unclosedQuoteSkipsTheRow();
    void otherFilesHoldNoContacts_data();
    void otherFilesHoldNoContacts();
    void writesWhatOutlookAndGoogleRead();
    void writtenFileReadsBack();
};

void TestCsv::layouts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("fax");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("address");

    QTest::newRow("Google, current")
        << QByteArray("First Name,Middle Name,Last Name,Organization Name,Notes,Labels,E-mail 1 - Label,"
                      "E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,"
                      "Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City\n"
                      "Ana,,Ruiz,Acme,\"Line 1\nLine 2\",* myContacts,* Home,ana@a.es ::: ana@b.es,Mobile,"
                      "600 ::: 601,Work Fax,910,Home,\"Calle 1\nMadrid\",Calle 1,Madrid\n")
        << "Ana"
        << "Ruiz"
        << "600"
        << "910"
        << "ana@a.es"
        << "Calle 1\nMadrid\nLine 1\nLine 2\nPhone (Mobile): 601\nE-mail (Home): ana@b.es\nCompany: Acme\n"
           "Labels: * myContacts";
    QTest::newRow("Google, older") << QByteArray(
        "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,"
        "Phone 2 - Type,Phone 2 - Value\r\n"
        "Eva Gil,Eva,Gil,* Work,eva@w.es,Home Fax,555,* Mobile,666\r\n")
                                   << "Eva"
                                   << "Gil"
                                   << "666"
                                   << "555"
                                   << "eva@w.es"
                                   << "";
    QTest::newRow("Outlook, English")
        << QByteArray("\"First Name\",\"Last Name\",\"Company\",\"Business Street\",\"Business City\","
                      "\"Business Postal Code\",\"Business Fax\",\"Business Phone\",\"Home Fax\",\"Home Phone\","
                      "\"Mobile Phone\",\"E-mail Address\",\"E-mail Type\",\"E-mail Display Name\",\"Notes\","
                      "\"Priority\",\"Sensitivity\"\r\n"
                      "\"Luis\",\"Paz\",\"Acme\",\"Gran Vía 2\",\"Madrid\",\"28013\",\"911\",\"912\",\"\",\"\","
                      "\"699\",\"luis@acme.es\",\"SMTP\",\"Luis Paz (luis@acme.es)\",\"VIP\",\"Normal\",\"Normal\"\r\n")
        << "Luis"
        << "Paz"
        << "912"
        << "911"
        << "luis@acme.es"
        << "Gran Vía 2\n28013 Madrid\nVIP\nPhone (mobile): 699\nCompany: Acme\nE-mail Type: SMTP\n"
           "E-mail Display Name: Luis Paz (luis@acme.es)";
    QTest::newRow("Outlook, Spanish, semicolons and windows-1252")
        << QByteArray("Nombre;Apellidos;Fax del trabajo;Tel\xE9\x66ono particular;"
                      "Direcci\xF3n de correo electr\xF3nico;Notas\r\n"
                      "Jos\xE9;Mu\xF1oz;915;916;jose@x.es;\"Llamar\r\npor la ma\xF1\x61na\"\r\n")
        << "José"
        << "Muñoz"
        << "916"
        << "915"
        << "jose@x.es"
        << "Llamar\npor la mañana";
    QTest::newRow("Thunderbird") << QByteArray(
        "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Work Phone,"
        "Home Phone,Fax Number,Mobile Number,Home Address,Home City,Home ZipCode,Notes\n"
        "Ana,Gil,Ana Gil,,ana@p.es,ana@s.es,111,222,333,444,Calle 3,Vigo,36201,Hi\n")
                                 << "Ana"
                                 << "Gil"
                                 << "111"
                                 << "333"
                                 << "ana@p.es"
                                 << "Calle 3\n36201 Vigo\nHi\nPhone (home): 222\nPhone (mobile): 444\nE-mail: ana@s.es";
    QTest::newRow("tab-separated UTF-16 with a byte-order mark") <<
        [] {
            const QString text = QStringLiteral("First Name\tLast Name\tE-mail Address\r\nÑoño\tPérez\tn@x.es\r\n");
            QByteArray bytes("\xFF\xFE");
            bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            return bytes;
        }() << "Ñoño"
                                                                 << "Pérez"
                                                                 << ""
                                                                 << ""
                                                                 << "n@x.es"
                                                                 << "";
    QTest::newRow("UTF-8 with a byte-order mark, only a company")
        << QByteArray("\xEF\xBB\xBF"
                      "Company,Business Phone\nAcme Ltd,900\n")
        << ""
        << "Acme Ltd"
        << "900"
        << ""
        << ""
        << "";
}

void TestCsv::layouts()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(detectFormat(bytes), FileFormat::Csv);
    const ReadResult result = readContactFile(bytes, English);
    QVERIFY(result.skipped.empty());
    QCOMPARE(int(result.contacts.size()), 1);
    const ContactRecord& r = result.contacts.front().record;
    QTEST(r.Fname, "first");
    QTEST(r.Lname, "last");
    QTEST(r.Phone, "phone");
    QTEST(r.Fax, "fax");
    QTEST(r.Email, "email");
    QTEST(r.Address, "address");
}

void TestCsv::otherColumnsGoToAddressAndNotes()
{
    const ReadResult result =
        readCsv("First Name,Last Name,Birthday,Web Page,Gender\nAna,Ruiz,1980-05-17,https://a.es,Unspecified\n", 2);
    QCOMPARE(result.contacts.front().record.Address, QStringLiteral("Birthday: 1980-05-17\nWeb Page: https://a.es"));
}

void TestCsv::noteHoldingACardIsStillCsv()
{
    const QByteArray bytes = "First Name,Notes\r\nAna,\"BEGIN:VCARD\r\nVERSION:3.0\r\nN:X;Y;;;\r\nEND:VCARD\"\r\n";
    QCOMPARE(detectFormat(bytes), FileFormat::Csv);
    const ReadResult result = readContactFile(bytes, English);
    QCOMPARE(int(result.contacts.size()), 1);
    QCOMPARE(result.contacts.front().record.Fname, QStringLiteral("Ana"));
    QVERIFY(result.contacts.front().record.Address.startsWith(QStringLiteral("BEGIN:VCARD\nVERSION:3.0")));
}

void TestCsv::unclosedQuoteSkipsTheRow()
{
    const ReadResult result = readCsv("First Name,Notes\nAna,fine\n\nEva,\"never closed\nBob,x\n", English);
    QCOMPARE(int(result.contacts.size()), 1);
    QCOMPARE(int(result.skipped.size()), 1);
    QCOMPARE(result.skipped.front().line, 4);
    QCOMPARE(result.skipped.front().reason, SkipReason::BadRow);
}

void TestCsv::otherFilesHoldNoContacts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a letter") << QByteArray("Dear Ana,\nthank you for the photos.\n");
    QTest::newRow("a picture") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\n\x00\xFF\xD9", 22);
    QTest::newRow("a header only") << QByteArray("First Name,Last Name\r\n");
    QTest::newRow("nothing") << QByteArray();
}

void TestCsv::otherFilesHoldNoContacts()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(readContactFile(bytes, English).contacts.empty());
}

void TestCsv::writesWhatOutlookAndGoogleRead()
{
    const QByteArray bytes =
        csvStart() + csvRow(ContactRecord{"Ana", "Ruiz \"R\"", "600", "", "Calle 1\nMadrid", "a@x.es"});
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Home Phone\",\"Home Fax\",\"E-mail "
                               "Address\",\"Notes\"\r\n\"Ana\",\"Ruiz \"\"R\"\"\",\"600\",\"\",\"a@x.es\","
                               "\"Calle 1\r\nMadrid\"\r\n"));
}

void TestCsv::writtenFileReadsBack()
{
    const ContactRecord records[] = {
        {"José", "Muñoz", "+34 600", "915", "Line 1\nLine, 2; \"3\"", "j@x.es"},
        {"", "Acme", "", "", "", ""},
        {"Eva", "", "", "", "", "eva@x.es"},
    };
    QByteArray bytes = csvStart();
    for (const ContactRecord& record : records)
        bytes += csvRow(record);
    const ReadResult result = readContactFile(bytes, English);
    QCOMPARE(int(result.contacts.size()), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(result.contacts[std::size_t(i)].record, records[i]);
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
