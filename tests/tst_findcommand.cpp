// `fernbook find` as a terminal and a mail client run it: its lines, its
// order, its answer to mutt's query command, and its exit status.

#include "testbook.h"

#include <QProcess>
#include <QTest>

using namespace ferncard;

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

Run fernbook(const QStringList& arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("FERNBOOK"), arguments);
    Run run;
    if (!process.waitForFinished(30000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestFindCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void output_data();
    void output();
    void refusals_data();
    void refusals();
    void helpShowsTheMailClientLines();

private:
    TestBook m_book;
    QStringList m_ids; // of the contacts below, in the order added
};

void TestFindCommand::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("FERNBOOK"), "run through ctest");
    RawBook raw(m_book.path);
    const ContactRecord contacts[] = {
        {"José", "Núñez", "+34 600 111 222", "", "Calle Mayor 12\nMadrid", "jose@example.es"},
        {"Ana", "Zamora", "600 333 444", "", "", ""},
        {"Jose", "Alba", "555 0101", "", "", "alba@example.com"},
        {"Eva", "Gil\tRuiz", "555 0202", "", "Madrid", "eva@example.es"},
    };
    for (const ContactRecord& contact : contacts)
        m_ids << QString::number(raw.insert(contact));
}

void TestFindCommand::output_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the book
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // %1.. stand for the Ids in the order added
    QTest::newRow("accents ignored, first-name order")
        << QStringList{"BOOK", "jose"} << 0
        << QStringList{"%3\tJose\tAlba\t555 0101\talba@example.com",
                       "%1\tJosé\tNúñez\t+34 600 111 222\tjose@example.es"};
    QTest::newRow("last-name order") << QStringList{"--order", "last", "BOOK", "JOSÉ"} << 0
                                     << QStringList{"%3\tJose\tAlba\t555 0101\talba@example.com",
                                                    "%1\tJosé\tNúñez\t+34 600 111 222\tjose@example.es"};
    QTest::newRow("words in several arguments make one number")
        << QStringList{"BOOK", "+34", "600", "333"} << 0 << QStringList{"%2\tAna\tZamora\t600 333 444\t"};
    QTest::newRow("a tab inside a field is a blank")
        << QStringList{"BOOK", "madrid", "eva"} << 0 << QStringList{"%4\tEva\tGil Ruiz\t555 0202\teva@example.es"};
    QTest::newRow("nothing found") << QStringList{"BOOK", "xyzzy"} << 1 << QStringList{};
    QTest::newRow("mutt: e-mail, name, phone")
        << QStringList{"--mutt", "BOOK", "madrid"} << 0
        << QStringList{"Ferncard: 2 contacts found", "eva@example.es\tEva Gil Ruiz\t555 0202",
                       "jose@example.es\tJosé Núñez\t+34 600 111 222"};
    QTest::newRow("mutt: found, but without e-mail")
        << QStringList{"--mutt", "BOOK", "zamora"} << 1
        << QStringList{"Ferncard: no contact with an e-mail address found"};
    QTest::newRow("mutt: nothing found") << QStringList{"BOOK", "--mutt", "xyzzy"} << 1
                                         << QStringList{"Ferncard: no contact with an e-mail address found"};
    QTest::newRow("words after --") << QStringList{"BOOK", "--", "-0101"} << 0
                                    << QStringList{"%3\tJose\tAlba\t555 0101\talba@example.com"};
}

void TestFindCommand::output()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    arguments.replaceInStrings(QStringLiteral("BOOK"), m_book.path);
    const Run run = fernbook(QStringList{"find"} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, status);
    QStringList expected;
    for (QString line : lines) {
        for (qsizetype i = m_ids.size(); i > 0; --i)
            line.replace(QStringLiteral("%%1").arg(i), m_ids.at(i - 1));
        expected << line;
    }
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void TestFindCommand::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no words") << QStringList{"BOOK"} << "usage: fernbook find";
    QTest::newRow("unknown option") << QStringList{"--fast", "BOOK", "ana"} << "Unknown option 'fast'";
    QTest::newRow("unknown order") << QStringList{"--order", "age", "BOOK", "ana"} << "usage: fernbook find";
    QTest::newRow("missing book") << QStringList{"/nonexistent/fernbook.mdb", "ana"}
                                  << "The contact book was not found.";
}

void TestFindCommand::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    arguments.replaceInStrings(QStringLiteral("BOOK"), m_book.path);
    const Run run = fernbook(QStringList{"find"} + arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
}

void TestFindCommand::helpShowsTheMailClientLines()
{
    const Run run = fernbook({"find", "--help"});
    QCOMPARE(run.status, 0);
    QVERIFY(run.out.startsWith(QStringLiteral("usage: fernbook find [--mutt]")));
    QVERIFY(run.out.contains(QStringLiteral("set query_command = \"fernbook find --mutt ")));
    QVERIFY(run.out.contains(QStringLiteral("address-book-cmd = ")));
    QVERIFY(run.out.contains(QStringLiteral("--order <first|last>")));
}

QTEST_GUILESS_MAIN(TestFindCommand)
#include "tst_findcommand.moc"
