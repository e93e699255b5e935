// CSV reading in each exporter's layout, its encodings and delimiters, the
// card kept for each row, and CSV writing with the kept cards' whole values.

#include "testbook.h"

#include "contacts/contactrecord.h"
#include "contacts/contactstore.h"
#include "exchange/bookexchange.h"
#include "exchange/contactfile.h"
#include "exchange/csvreader.h"
#include "exchange/csvwriter.h"
#include "exchange/vcardreader.h"
#include "exchange/vcardwriter.h"

#include <QBuffer>
#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void cardsForRows_data();
    void cardsForRows();
    void noteHoldingACardIsStillCsv();
    void unclosedQuoteSkipsTheRow();
    void otherFilesHoldNoContacts_data();
    void otherFilesHoldNoContacts();
    void writesWhatOutlookAndGoogleRead();
    void writtenFileReadsBack();
    void wholeValuesOfKeptCards_data();
    void wholeValuesOfKeptCards();
    void exportWritesWholeValues();
};

namespace {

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

} // namespace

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
        << "Calle 1\nMadrid\nLine 1\nLine 2\nLabels: * myContacts\nPhone (Mobile): 601\nE-mail (Home): ana@b.es\n"
           "Company: Acme";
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
        << "Gran Vía 2\n28013 Madrid\nVIP\nE-mail Type: SMTP\nE-mail Display Name: Luis Paz (luis@acme.es)\n"
           "Phone (mobile): 699\nCompany: Acme";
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

// Each row is kept as a card made from its columns, each in its own
// property, so that a vCard export loses nothing the row had; the fields and
// Address & Notes are what that card gives.
void TestCsv::cardsForRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("card");
    QTest::addColumn<QStringList>("fields"); // first, last, phone, fax, e-mail
    QTest::addColumn<QString>("address");

    QTest::newRow("Outlook, English, a column of every kind")
        << QByteArray("First Name,Middle Name,Last Name,Title,Suffix,Company,Department,Job Title,Business Street,"
                      "Business City,Business Postal Code,Business Country/Region,Home Street,Home City,"
                      "Home Postal Code,Business Phone,Home Phone,Mobile Phone,Business Fax,E-mail Address,"
                      "E-mail 2 Address,Birthday,Anniversary,Web Page,Notes,Private,Gender\r\n"
                      "Ana,María,Ruiz,Dra.,,Acme,Ventas,Directora,Gran Vía 2,Madrid,28013,España,Calle Luna 5,Madrid,"
                      "28004,+34 910 000 001,+34 910 000 002,+34 600 000 003,+34 910 000 009,ana@acme.example,"
                      "ana@casa.example,4/12/1975,6/1/2000,https://acme.example,VIP,False,Unspecified\r\n")
        << 1
        << QStringList{"FN:Dra. Ana María Ruiz",
                       "N:Ruiz;Ana;María;Dra.;",
                       "TEL;TYPE=work:+34 910 000 001",
                       "TEL;TYPE=home:+34 910 000 002",
                       "TEL;TYPE=cell:+34 600 000 003",
                       "TEL;TYPE=work,fax:+34 910 000 009",
                       "EMAIL:ana@acme.example",
                       "EMAIL:ana@casa.example",
                       "ADR;TYPE=work:;;Gran Vía 2;Madrid;;28013;España",
                       "ADR;TYPE=home:;;Calle Luna 5;Madrid;;28004;",
                       "ORG:Acme;Ventas",
                       "TITLE:Directora",
                       "BDAY:1975-04-12",
                       "ANNIVERSARY:2000-06-01",
                       "URL:https://acme.example",
                       "NOTE:VIP"}
        << QStringList{"Ana", "Ruiz", "+34 910 000 001", "+34 910 000 009", "ana@acme.example"}
        << "Gran Vía 2\n28013 Madrid\nEspaña\nVIP\nName prefix: Dra.\nMiddle name: María\n"
           "Phone (home): +34 910 000 002\nPhone (mobile): +34 600 000 003\nE-mail: ana@casa.example\n"
           "Address (home): Calle Luna 5, 28004 Madrid\nCompany: Acme, Ventas\nJob title: Directora\n"
           "Birthday: 1975-04-12\nAnniversary: 2000-06-01\nWeb page: https://acme.example";
    QTest::newRow("Outlook, Spanish, windows-1252 and semicolons")
        << QString::fromUtf8(
               "Tratamiento;Nombre;Segundo nombre;Apellidos;Sufijo;Compañía;Departamento;Puesto;Calle del trabajo;"
               "Ciudad de trabajo;Provincia o estado de trabajo;Código postal del trabajo;País o región del trabajo;"
               "Calle del domicilio;Ciudad de residencia;Código postal de residencia;Teléfono del trabajo;"
               "Particular;Móvil;Fax del trabajo;Fax particular;Dirección de correo electrónico;"
               "Tipo de correo electrónico;Nombre mostrado del correo electrónico;Apartado postal del domicilio;"
               "Cumpleaños;Sitio Web;Notas;Privado;Sexo;Prioridad;Confidencialidad;Categorías\r\n"
               ";José Ángel;;Muñoz;;Acme;;;;;;;;Calle Sol 3;Sevilla;41001;;+34 954 000 001;;;;jose@x.es;SMTP;"
               "José Ángel Muñoz (jose@x.es);;12/04/1975;;Llamar por la tarde;Falso;Sin especificar;Normal;"
               "Normal;Amigos\r\n")
               .toLatin1()
        << 2
        << QStringList{"FN:José Ángel Muñoz",
                       "N:Muñoz;José Ángel;;;",
                       "TEL;TYPE=home:+34 954 000 001",
                       "EMAIL:jose@x.es",
                       "ADR;TYPE=home:;;Calle Sol 3;Sevilla;;41001;",
                       "ORG:Acme",
                       "BDAY:1975-04-12",
                       "NOTE:Llamar por la tarde\\nTipo de correo electrónico: SMTP\\nNombre mostrado del correo "
                       "electrónico: José Ángel Muñoz (jose@x.es)\\nCategorías: Amigos"}
        << QStringList{"José Ángel", "Muñoz", "+34 954 000 001", "", "jose@x.es"}
        << "Calle Sol 3\n41001 Sevilla\nLlamar por la tarde\nTipo de correo electrónico: SMTP\n"
           "Nombre mostrado del correo electrónico: José Ángel Muñoz (jose@x.es)\nCategorías: Amigos\n"
           "Empresa: Acme\nCumpleaños: 1975-04-12";
    QTest::newRow("Outlook.com, Spanish: web, chat and post office box columns")
        << QByteArray("T\xEDtulo;Nombre;Apellido;Cargo;Compa\xF1\xED\x61;M\xF3vil particular;Fijo particular;"
                      "Correo particular;Direcci\xF3n Web particular;Direcci\xF3n VOIP particular;"
                      "Apartado de correo general;Calle del domicilio;Ciudad del domicilio;"
                      "Estado/provincia del domicilio;Pa\xEDs/regi\xF3n del domicilio\r\n"
                      "Sr.;Luis;Paz;Jefe;Acme;600 100 200;910 100 200;luis@p.es;https://luis.example;sip:luis@p.es;"
                      "Apdo. 7;Calle Mar 1;Vigo;Pontevedra;Espa\xF1\x61\r\n")
        << 2
        << QStringList{"FN:Sr. Luis Paz",
                       "N:Paz;Luis;;Sr.;",
                       "TEL;TYPE=home,cell:600 100 200",
                       "TEL;TYPE=home:910 100 200",
                       "EMAIL;TYPE=home:luis@p.es",
                       "ADR:Apdo. 7;;;;;;",
                       "ADR;TYPE=home:;;Calle Mar 1;Vigo;Pontevedra;;España",
                       "ORG:Acme",
                       "TITLE:Jefe",
                       "URL:https://luis.example",
                       "NOTE:Dirección VOIP particular: sip:luis@p.es"}
        << QStringList{"Luis", "Paz", "600 100 200", "", "luis@p.es"}
        << "Apdo. 7\nDirección VOIP particular: sip:luis@p.es\nTratamiento: Sr.\nTeléfono (casa): 910 100 200\n"
           "Dirección (casa): Calle Mar 1, Vigo, Pontevedra, España\nEmpresa: Acme\nCargo: Jefe\n"
           "Página web: https://luis.example";
    QTest::newRow("Google, labels of its own kept")
        << QByteArray("Name,Given Name,Family Name,Birthday,Organization 1 - Name,Organization 1 - Title,"
                      "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,E-mail 1 - Type,E-mail 1 - Value,"
                      "Website 1 - Type,Website 1 - Value\n"
                      "Eva Gil,Eva,Gil,--05-17,Acme,CEO,* Mobile,666,Fax casa,555,Work,eva@w.es,Blog,https://b.es\n")
        << 1
        << QStringList{"FN:Eva Gil",
                       "N:Gil;Eva;;;",
                       "item1.TEL;TYPE=cell;PREF=1:666",
                       "item1.X-ABLabel:Mobile",
                       "item2.TEL;TYPE=home,fax:555",
                       "item2.X-ABLabel:Fax casa",
                       "item3.EMAIL;TYPE=work:eva@w.es",
                       "item3.X-ABLabel:Work",
                       "ORG:Acme",
                       "TITLE:CEO",
                       "BDAY:--0517",
                       "item4.URL:https://b.es",
                       "item4.X-ABLabel:Blog"}
        << QStringList{"Eva", "Gil", "666", "555", "eva@w.es"}
        << "Company: Acme\nJob title: CEO\nBirthday: --0517\nWeb page: https://b.es";
    QTest::newRow("Thunderbird, a birthday in three columns")
        << QByteArray("First Name,Last Name,Display Name,Nickname,Birth Year,Birth Month,Birth Day,Web Page 1\n"
                      "Ana,Gil,Anita G.,Ani,1980,5,17,https://ana.example\n")
        << 1 << QStringList{"FN:Anita G.", "N:Gil;Ana;;;", "NICKNAME:Ani", "BDAY:1980-05-17", "URL:https://ana.example"}
        << QStringList{"Ana", "Gil", "", "", ""}
        << "Nickname: Ani\nBirthday: 1980-05-17\nWeb page: https://ana.example";
}

void TestCsv::cardsForRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, language);
    QFETCH(QStringList, fields);
    const LanguageCode code = LanguageCode(language);
    const ReadResult result = readContactFile(bytes, code);
    QCOMPARE(int(result.contacts.size()), 1);
    const MappedContact& contact = result.contacts.front();
    QTEST(logicalLines(contact.card), "card");
    const ContactRecord& r = contact.record;
    QCOMPARE((QStringList{r.Fname, r.Lname, r.Phone, r.Fax, r.Email}), fields);
    QTEST(r.Address, "address");
    // The card gives the contact back, and goes out as it is.
    QCOMPARE(readVCard(contact.card, code)->record, r);
    const QByteArray exported = writeVCard(r, "u", VCardVersion::V40, contact.card, code);
    QCOMPARE(logicalLines(exported), logicalLines(contact.card) << QStringLiteral("UID:u"));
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

// A CSV export writes the whole values a kept card gives where a field
// shows them cut; Address & Notes then does without the line that held them.
void TestCsv::wholeValuesOfKeptCards_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("edits"); // "Field=value" set in the contact first
    QTest::addColumn<QStringList>("row");   // first, last, phone, fax, address, e-mail

    const QByteArray longNames = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Fernández de Córdoba y Montenegro;Maximiliano "
                                 "Alejandro;;;\r\nTEL:+34 600\r\nNOTE:Amigo\r\nEND:VCARD\r\n";
    QTest::newRow("names cut in their fields")
        << longNames << 1 << QStringList{}
        << QStringList{"Maximiliano Alejandro", "Fernández de Córdoba y Montenegro", "+34 600", "", "Amigo", ""};
    QTest::newRow("names cut in their fields, Spanish labels")
        << longNames << 2 << QStringList{}
        << QStringList{"Maximiliano Alejandro", "Fernández de Córdoba y Montenegro", "+34 600", "", "Amigo", ""};
    QTest::newRow("a name the user changed")
        << longNames << 1 << QStringList{"Fname=Max"}
        << QStringList{"Max", "Fernández de Córdoba y Montenegro",        "+34 600",
                       "",    "Amigo\nFirst name: Maximiliano Alejandro", ""};
    const QByteArray longPhone = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gil;Eva;;;\r\nTEL:+34 (91) 555-12-34 ext 5\r\n"
                                 "END:VCARD\r\n";
    QTest::newRow("a number an older import cut")
        << longPhone << 1 << QStringList{"Phone=+34 (91) 555-12-"}
        << QStringList{"Eva", "Gil", "+34 (91) 555-12-34 ext 5", "", "Phone: +34 (91) 555-12-34 ext 5", ""};
    QTest::newRow("a number the user typed")
        << longPhone << 1 << QStringList{"Phone=+34 600"}
        << QStringList{"Eva", "Gil", "+34 600", "", "Phone: +34 (91) 555-12-34 ext 5", ""};
}

void TestCsv::wholeValuesOfKeptCards()
{
    QFETCH(QByteArray, card);
    QFETCH(int, language);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, row);
    const LanguageCode code = LanguageCode(language);
    ContactRecord contact = readVCard(card, code)->record;
    for (const QString& edit : edits) {
        const QString value = edit.section(QLatin1Char('='), 1);
        (edit.startsWith(QLatin1String("Fname")) ? contact.Fname : contact.Phone) = value;
    }
    const QByteArray utf8[] = {contact.Fname.toUtf8(), contact.Lname.toUtf8(),   contact.Phone.toUtf8(),
                               contact.Fax.toUtf8(),   contact.Address.toUtf8(), contact.Email.toUtf8()};
    // As the export does it: only a contact that may hold cut values is looked at again.
    const bool looked = mayHoldCutValues({utf8[0], utf8[1], utf8[2], utf8[3], utf8[4], utf8[5]}, code);
    const ContactRecord whole = looked ? csvValues(contact, card, code) : contact;
    QCOMPARE(csvValues(contact, card, code), whole);
    QCOMPARE((QStringList{whole.Fname, whole.Lname, whole.Phone, whole.Fax, whole.Address, whole.Email}), row);
    // Read back, the row gives the same contact again.
    const ReadResult back = readContactFile(csvStart() + csvRow(whole), code);
    QCOMPARE(back.contacts.front().record.Fname, contact.Fname);
    QCOMPARE(back.contacts.front().record.Lname, contact.Lname);
}

// The same through the book: imported, then exported as CSV.
void TestCsv::exportWritesWholeValues()
{
    TestBook book;
    const QString path = book.dir.filePath(QStringLiteral("a.vcf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:max\r\nN:Fernández de Córdoba;Maximiliano Alejandro;;;\r\n"
               "TEL;TYPE=WORK:+34 (91) 555-12-34 ext 5\r\nTEL;TYPE=CELL:+34 600 111 222\r\nEND:VCARD\r\n");
    file.close();
    ContactStore store(book.path);
    FileProblem problem;
    QVERIFY(importIntoBook(store, *checkContactFiles({path}, Spanish, &problem), Spanish));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QCOMPARE(exportBook(store, ExportFormat::Csv, out).written, 1);
    QCOMPARE(out.data(), csvStart()
                             + "\"Maximiliano Alejandro\",\"Fernández de Córdoba\",\"+34 600 111 222\",\"\","
                               "\"\",\"Teléfono (trabajo): +34 (91) 555-12-34 ext 5\"\r\n");
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
