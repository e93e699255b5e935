// `fernbook duplicates` and `fernbook merge` as a terminal uses them: the
// groups listed with why, the merge's report, refusals and exit statuses, and
// the whole tidy-up: the same people imported from a vCard and a CSV file come
// out of the two commands once each, with every value of both files still in
// the book.

#include "testbook.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestFernbookMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void duplicatesListsTheGroups();
    void mergeReportsWhatItKept();
    void refusals_data();
    void refusals();
    void importedTwiceComesOutOnce();

private:
    struct Result {
        int status;
        QString out;
        QString err;
    };
    Result run(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_files.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("FERNBOOK"), args);
        if (!process.waitForFinished(60000))
            qFatal("fernbook did not finish");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir m_files;
};

namespace {

// Three people from a phone, with UIDs, photos and more than the six fields.
const QByteArray PhoneFile =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-jose\r\nFN:José Muñoz\r\nN:Muñoz;José;;;\r\n"
    "item1.TEL;type=CELL:+34 600 111 222\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nEMAIL:jose@example.com\r\n"
    "ADR;TYPE=HOME:;;Calle Uno 1;Madrid;;28001;España\r\nBDAY:1975-11-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
    "END:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-ana\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\nTEL;TYPE=HOME:+34 91 000 00 01\r\n"
    "ORG:Acme\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-eva\r\nFN:Eva Gil\r\nN:Gil;Eva;;;\r\nEMAIL:eva@example.com\r\n"
    "END:VCARD\r\n";
// The same three from an Outlook export, written their own way, and one more.
const QByteArray OutlookFile = "First Name,Last Name,Mobile Phone,Business Fax,E-mail Address,Notes\n"
                               "Jose,MUÑOZ,600111222,,pepe@work.example.com,Work contact\n"
                               "Ana,Ruiz,,+34 91 555 12 34,ana.ruiz@example.es,\n"
                               "Eva,Gil,555 0202,,EVA@example.com,Vecina\n"
                               "Luis,Paz,800 900 100,,,\n";

} // namespace

void TestFernbookMerge::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("FERNBOOK"), "run through ctest");
}

void TestFernbookMerge::duplicatesListsTheGroups()
{
    TestBook book;
    RawBook raw(book.path);
    raw.insert({"José", "Muñoz", "+34 600 111 222", "", "", "jose@example.com"});
    raw.insert({"Eva", "Gil", "", "", "", ""});
    raw.insert({"Jose", "MUÑOZ", "600111222", "", "", ""});
    raw.insert({"Luis\tMaría", "Paz", "", "", "", "luis@example.com"});
    raw.insert({"L.", "P.", "", "", "Line one\nline two", "LUIS@example.com"});
    const Result result = run({"duplicates", book.path});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("1\tJosé\tMuñoz\t+34 600 111 222\t\tjose@example.com\tsame name, same phone "
                                        "or fax\n"
                                        "3\tJose\tMUÑOZ\t600111222\t\t\tsame name, same phone or fax\n"
                                        "\n"
                                        "4\tLuis María\tPaz\t\t\tluis@example.com\tsame e-mail\n"
                                        "5\tL.\tP.\t\t\tLUIS@example.com\tsame e-mail\n"));
    QVERIFY(result.err.isEmpty());

    TestBook empty;
    RawBook(empty.path).insert({"Ana", "Ruiz", "", "", "", ""});
    QCOMPARE(run({"duplicates", empty.path}).status, 1);
}

void TestFernbookMerge::mergeReportsWhatItKept()
{
    TestBook book;
    RawBook raw(book.path);
    raw.insert({"José", "Muñoz", "+34 600 111 222", "", "Calle Mayor 1", "jose@example.com"});
    raw.insert({"Eva", "Gil", "", "", "", ""});
    raw.insert({"Jose", "MUÑOZ", "600111222", "555 0101", "", "pepe@work.example.com"});
    const Result result = run({"merge", book.path, "3", "1"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QStringLiteral("Kept contact 1, merged with 3:\n"
                                        "  First name: José\n"
                                        "  Last name: Muñoz\n"
                                        "  Phone: +34 600 111 222\n"
                                        "  Fax: 555 0101\n"
                                        "  E-mail: pepe@work.example.com\n"
                                        "Added to Address & Notes:\n"
                                        "  Phone: 600111222\n"
                                        "  E-mail: jose@example.com\n"));
    QCOMPARE(raw.scalar("SELECT group_concat(Id) FROM (SELECT Id FROM Data ORDER BY Id)"), QStringLiteral("1,2"));
    QCOMPARE(run({"duplicates", book.path}).status, 1);
}

void TestFernbookMerge::refusals_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("one contact") << QStringList{"1"} << 2 << "fernbook merge: too few arguments.";
    QTest::newRow("one contact twice") << QStringList{"1", "1"} << 2
                                       << "fernbook merge: give the Ids of two contacts or more.";
    QTest::newRow("not an Id") << QStringList{"1", "two"} << 2 << "fernbook merge: \"two\" is not a contact's Id.";
    QTest::newRow("no such contact") << QStringList{"1", "9"} << 1
                                     << "fernbook merge: the book has no contact with the Id 9.";
}

void TestFernbookMerge::refusals()
{
    QFETCH(QStringList, ids);
    QFETCH(int, status);
    QFETCH(QString, error);
    TestBook book;
    RawBook raw(book.path);
    raw.insert({"Ana", "Ruiz", "", "", "", ""});
    raw.insert({"Ana", "Ruiz", "", "", "", ""});
    const QByteArray before = fileDigest(book.path);
    const Result result = run(QStringList{"merge", book.path} + ids);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.startsWith(error), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    QCOMPARE(fileDigest(book.path), before);
}

// The tidy-up from a terminal: import both files, merge every group
// `duplicates` lists, and each person is in the book once with every value
// of both files somewhere in it.
void TestFernbookMerge::importedTwiceComesOutOnce()
{
    TestBook book;
    const QString phone = writeFile(QStringLiteral("phone.vcf"), PhoneFile);
    const QString outlook = writeFile(QStringLiteral("outlook.csv"), OutlookFile);
    QCOMPARE(run({"import", book.path, phone, outlook}).status, 0);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("7"));

    const Result listed = run({"duplicates", book.path});
    QCOMPARE(listed.status, 0);
    const QStringList groups = listed.out.split(QStringLiteral("\n\n"));
    QCOMPARE(groups.size(), 3);
    for (const QString& group : groups) {
        QStringList ids;
        for (const QString& line : group.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids << line.section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(run(QStringList{"merge", book.path} + ids).status, 0);
    }
    QCOMPARE(run({"duplicates", book.path}).status, 1);
    QCOMPARE(raw.scalar("SELECT group_concat(Fname || ' ' || Lname, ', ') FROM (SELECT * FROM Data ORDER BY Id)"),
             QStringLiteral("José Muñoz, Ana Ruiz, Eva Gil, Luis Paz"));

    // Every value of both files is in the book: in a field or a line of
    // Address & Notes, and in the card an export writes.
    const Result exported = run({"export", book.path, "--format", "vcard4"});
    QCOMPARE(exported.status, 0);
    const QString fields = raw.scalar("SELECT group_concat(Fname || Lname || Phone || Fax || Address || Email, '|') "
                                      "FROM Data");
    for (const char* value :
         {"+34 600 111 222", "600111222", "jose@example.com", "pepe@work.example.com", "Work contact", "Calle Uno 1",
          "1975-11-02", "+34 91 000 00 01", "+34 91 555 12 34", "ana.ruiz@example.es", "Acme", "eva@example.com",
          "EVA@example.com", "555 0202", "Vecina", "800 900 100"}) {
        QVERIFY2(fields.contains(QString::fromUtf8(value)), value);
        QVERIFY2(exported.out.contains(QString::fromUtf8(value)), value);
    }
    QVERIFY(exported.out.contains(QStringLiteral("PHOTO")));
    QCOMPARE(exported.out.count(QStringLiteral("BEGIN:VCARD")), 4);

    // Importing both files again changes nothing and brings nobody back.
    const Result again = run({"import", book.path, phone, outlook});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.startsWith(QStringLiteral("Contacts added: 0\n")), qPrintable(again.out));
    QVERIFY2(!again.out.contains(QStringLiteral("updated")), qPrintable(again.out));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("4"));
}

QTEST_GUILESS_MAIN(TestFernbookMerge)
#include "tst_fernbookmerge.moc"
