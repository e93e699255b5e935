// `fernbook import` and `fernbook export` as scripts use them: exit statuses,
// output, and a book left alone whenever the import stops.

#include "testbook.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

class TestFernbookExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void importStatuses_data();
    void importStatuses();
    void importNeverCreatesABook();
    void reimportChangesNothing_data();
    void reimportChangesNothing();
    void killedImportLeavesTheBookAsItWas();
    void exportToStandardOutput();
    void exportToAFile();
    void exportStatuses_data();
    void exportStatuses();

private:
    struct Result {
        int status;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_files.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(m_fernbook, args);
        if (!process.waitForFinished(60000))
            qFatal("fernbook did not finish");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QString m_fernbook;
    QTemporaryDir m_files;
};

namespace {

const QByteArray Cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Ruiz;Ana;;;\r\nTEL:600\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gil;Eva;;;\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cut;Off;;;\r\n";

} // namespace

void TestFernbookExchange::initTestCase()
{
    m_fernbook = qEnvironmentVariable("FERNBOOK");
    QVERIFY2(QFile::exists(m_fernbook), "FERNBOOK names the fernbook program");
}

void TestFernbookExchange::importStatuses_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<QString>("message");
    QTest::newRow("cards, one unreadable") << QStringList{"cards.vcf"} << 0 << 2 << "";
    QTest::newRow("vCard and CSV together") << QStringList{"cards.vcf", "rows.csv"} << 0 << 3 << "";
    QTest::newRow("a missing file: nothing stored")
        << QStringList{"cards.vcf", "missing.vcf"} << 1 << 0 << "missing.vcf";
    QTest::newRow("a file without contacts: nothing stored")
        << QStringList{"cards.vcf", "nothing.txt"} << 1 << 0 << "holds no contacts";
    QTest::newRow("a folder is no file") << QStringList{"."} << 1 << 0 << "";
    QTest::newRow("a file whose only card is too large: nothing stored")
        << QStringList{"cards.vcf", "big.vcf"} << 1 << 0
        << "big.vcf: holds no contacts\n  line 1: the card is larger than 8 MB or has more than 10,000 lines\n";
    QTest::newRow("no file named") << QStringList{} << 2 << 0 << "usage";
}

void TestFernbookExchange::importStatuses()
{
    QFETCH(QStringList, files);
    QFETCH(int, status);
    QFETCH(int, contacts);
    QFETCH(QString, message);
    TestBook book;
    writeFile(QStringLiteral("cards.vcf"), Cards);
    writeFile(QStringLiteral("rows.csv"), "First Name;Last Name\r\nLuis;Paz\r\n");
    writeFile(QStringLiteral("nothing.txt"), "just some words\n");
    writeFile(QStringLiteral("big.vcf"),
              "BEGIN:VCARD\r\nN:Big;Ann;;;\r\nNOTE:" + QByteArray(9 * 1024 * 1024, 'x') + "\r\nEND:VCARD\r\n");
    QStringList args{QStringLiteral("import"), book.path};
    for (const QString& file : files)
        args << m_files.filePath(file);
    const QByteArray before = fileDigest(book.path);
    const Result result = run(args);
    QCOMPARE(result.status, status);
    QCOMPARE(RawBook(book.path).scalar("SELECT count(*) FROM Data"), QString::number(contacts));
    if (status != 0)
        QCOMPARE(fileDigest(book.path), before);
    if (status == 0) {
        QVERIFY2(result.out.startsWith("Contacts added: " + QByteArray::number(contacts)), result.out.constData());
        if (files.size() == 1)
            QVERIFY(result.out.contains("cards.vcf, line 11: the card has no END:VCARD line"));
    }
    if (status == 1)
        QVERIFY2(result.err.contains(message.toUtf8()) && result.err.contains("Nothing was imported"),
                 result.err.constData());
}

void TestFernbookExchange::importNeverCreatesABook()
{
    const QString path = m_files.filePath(QStringLiteral("nobook/fernbook.mdb"));
    const Result result = run({QStringLiteral("import"), path, writeFile(QStringLiteral("c.vcf"), Cards)});
    QCOMPARE(result.status, 1);
    QVERIFY(!QFile::exists(path));
    QVERIFY(result.err.contains("was not found"));
}

void TestFernbookExchange::reimportChangesNothing_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("address");
    QTest::newRow("English") << 1 << "Phone: 800";
    QTest::newRow("Spanish") << 2 << "Teléfono: 800";
}

// The same file twice, in either language of the program: the second import
// finds every contact unchanged and says so (in English, like every command);
// the lines added to Address & Notes follow the program's language.
void TestFernbookExchange::reimportChangesNothing()
{
    QFETCH(int, language);
    const QString config = m_files.filePath(QStringLiteral("config/Ferncard"));
    QDir().mkpath(config);
    writeFile(QStringLiteral("config/Ferncard/Ferncard.conf"),
              "[Config]\nLanguage=" + QByteArray::number(language) + "\n");
    TestBook book;
    const QString cards =
        writeFile(QStringLiteral("again.vcf"),
                  Cards + "BEGIN:VCARD\r\nN:Paz;Luis;;;\r\nTEL;TYPE=WORK:700\r\nTEL:800\r\nEND:VCARD\r\n");
    const Result first = run({QStringLiteral("import"), book.path, cards});
    QCOMPARE(first.status, 0);
    QVERIFY2(first.out.startsWith("Contacts added: 3\n"), first.out.constData());
    const Result second = run({QStringLiteral("import"), book.path, cards});
    QFile::remove(config + QStringLiteral("/Ferncard.conf"));
    QCOMPARE(second.status, 0);
    QCOMPARE(second.out, QByteArray("Contacts added: 0\nContacts unchanged: 3\nCards or rows skipped: 1\n"
                                    "  again.vcf, line 11: the card has no END:VCARD line\n"));
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("3"));
    QTEST(raw.scalar("SELECT Address FROM Data WHERE Fname = 'Luis'"), "address");
}

void TestFernbookExchange::killedImportLeavesTheBookAsItWas()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Kept"), QStringLiteral("Before")));
    QByteArray many;
    for (int i = 0; i < 40000; ++i)
        many += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ruiz" + QByteArray::number(i)
                + ";Ana;;;\r\nTEL:" + QByteArray::number(i) + "\r\nNOTE:" + QByteArray(200, 'x') + "\r\nEND:VCARD\r\n";
    const QString file = writeFile(QStringLiteral("many.vcf"), many);
    const QByteArray before = fileDigest(book.path);
    const QString journal = book.path + QStringLiteral("-journal");

    QProcess process;
    process.start(m_fernbook, {QStringLiteral("import"), book.path, file});
    QVERIFY(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(journal) && process.state() == QProcess::Running && waited.elapsed() < 30000)
        QThread::usleep(200);
    if (process.state() != QProcess::Running)
        QSKIP("the import ended before it could be killed");
    process.kill(); // SIGKILL: no cleanup of any kind runs
    QVERIFY(process.waitForFinished(10000));

    RawBook raw(book.path); // the next connection rolls the unfinished transaction back
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'Cards'"), QStringLiteral("0"));
    QCOMPARE(fileDigest(book.path), before);
}

void TestFernbookExchange::exportToStandardOutput()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("600")));
    const Result result = run({QStringLiteral("export"), book.path});
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:"));
    QVERIFY(result.out.contains("\r\nN:Ruiz;Ana;;;\r\nTEL;TYPE=voice:600\r\nEND:VCARD\r\n"));
    QVERIFY(result.err.isEmpty()); // no progress when standard error is no terminal
    QCOMPARE(run({QStringLiteral("export"), book.path}).out, result.out); // the UID is kept
}

void TestFernbookExchange::exportToAFile()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    const QString csv = m_files.filePath(QStringLiteral("out.csv"));
    const Result result = run({QStringLiteral("export"), book.path, QStringLiteral("--format"), QStringLiteral("csv"),
                               QStringLiteral("-o"), csv});
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.isEmpty());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Home Phone\",\"Home Fax\","
                                        "\"E-mail Address\",\"Notes\"\r\n\"Ana\",\"Ruiz\",\"\",\"\",\"\",\"\"\r\n"));
    const QString vcf = m_files.filePath(QStringLiteral("out3.vcf"));
    QCOMPARE(run({QStringLiteral("export"), book.path, QStringLiteral("--format"), QStringLiteral("vcard3"),
                  QStringLiteral("-o"), vcf})
                 .status,
             0);
    QFile card(vcf);
    QVERIFY(card.open(QIODevice::ReadOnly));
    QVERIFY(card.readAll().startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
}

void TestFernbookExchange::exportStatuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("version") << QStringList{"--version"} << 0;
    QTest::newRow("unknown format") << QStringList{"BOOK", "--format", "xml"} << 2;
    QTest::newRow("unknown option") << QStringList{"BOOK", "--fromat", "csv"} << 2;
    QTest::newRow("format without its value") << QStringList{"BOOK", "--format"} << 2;
    QTest::newRow("no book") << QStringList{} << 2;
    QTest::newRow("missing book") << QStringList{"MISSING"} << 1;
    QTest::newRow("unwritable output") << QStringList{"BOOK", "-o", "/nonexistent/folder/out.vcf"} << 1;
}

void TestFernbookExchange::exportStatuses()
{
    QFETCH(QStringList, args);
    TestBook book;
    args.replaceInStrings(QStringLiteral("MISSING"), m_files.filePath(QStringLiteral("missing.mdb")));
    args.replaceInStrings(QStringLiteral("BOOK"), book.path);
    args.prepend(QStringLiteral("export"));
    QTEST(run(args).status, "status");
    QCOMPARE(run({QStringLiteral("import"), QStringLiteral("--help")}).status, 0);
}

QTEST_GUILESS_MAIN(TestFernbookExchange)
#include "tst_fernbookexchange.moc"
