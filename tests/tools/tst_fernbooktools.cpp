// `fernbook check` and `fernbook backup` as a user meets them: what they
// say, in plain words, and their exit codes (0 sound or done, 1 a fault or a
// failure, 2 a usage error).

#include "toolsfixture.h"

#include "contacts/shellword.h"

namespace {

// Runs fernbook with `arguments`, "{book}" and "{dest}" standing for the paths.
int fernbook(QStringList arguments, const QString& book, const QString& dest, QString* out, QString* err)
{
    for (QString& argument : arguments) {
        argument.replace(QLatin1String("{book}"), book);
        argument.replace(QLatin1String("{dest}"), dest);
    }
    return runProgram(toolPath("FERNBOOK"), arguments, out, err);
}

} // namespace

class TestFernbookTools : public QObject
{
    Q_OBJECT

private slots:
    void says_data();
    void says();
    void shellWords_data();
    void shellWords();
};

void TestFernbookTools::says_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said"); // each must appear in the output (standard output and error)

    const QStringList check = {QStringLiteral("check"), QStringLiteral("{book}")};
    const QStringList repair = {QStringLiteral("check"), QStringLiteral("--repair"), QStringLiteral("{book}")};
    const QStringList backup = {QStringLiteral("backup"), QStringLiteral("{book}"), QStringLiteral("{dest}")};

    QTest::newRow("check: sound") << check << Fault::None << 0
                                  << QStringList{"Book: {book}", "The book is sound: 3000 contacts"};
    QTest::newRow("check: stale collation")
        << check << Fault::StaleVersion << 1
        << QStringList{"different version", "(the book records 0x00003039", "fernbook check --repair {book}"};
    QTest::newRow("check: damaged name index")
        << check << Fault::DamagedNameIndex << 1
        << QStringList{"The name indexes are damaged or missing, but every contact can still be read (3000 contacts)",
                       "SQLite reports:", "close Ferncard and run:\n    fernbook check --repair {book}"};
    QTest::newRow("check: damaged table")
        << check << Fault::DamagedTable << 1
        << QStringList{"damaged beyond its name indexes", "Restore your latest backup", "made with `fernbook backup`",
                       "move this file aside"};
    QTest::newRow("check: save cut off") << check << Fault::CutOffSave << 1
                                         << QStringList{"A save into the book was cut off",
                                                        "Do not\ndelete the file {book}-journal",
                                                        "fernbook check --repair {book}"};
    QTest::newRow("check: missing file") << check << Fault::MissingFile << 1 << QStringList{"There is no file there."};
    QTest::newRow("check: text file") << check << Fault::TextFile << 1
                                      << QStringList{"This is not a Ferncard contact book"};
    QTest::newRow("repair: sound") << repair << Fault::None << 0
                                   << QStringList{"The book is sound", "Nothing to repair; the book was not changed."};
    QTest::newRow("repair: stale collation")
        << repair << Fault::StaleVersion << 0
        << QStringList{"Rebuilt the name indexes in this system's name order.", "Checked again:\nThe book is sound"};
    QTest::newRow("repair: damaged name index")
        << repair << Fault::DamagedNameIndex << 0
        << QStringList{"Rebuilt the name indexes from the contacts.",
                       "The book as it was before the repair is kept in {book}.before-repair",
                       "Checked again:\nThe book is sound: 3000 contacts"};
    QTest::newRow("repair: save cut off")
        << repair << Fault::CutOffSave << 0
        << QStringList{"Rolled back the save that was cut off.", "Checked again:\nThe book is sound"};
    QTest::newRow("repair: damaged table")
        << repair << Fault::DamagedTable << 1 << QStringList{"Restore your latest backup", "Nothing was changed."};
    QTest::newRow("backup") << backup << Fault::None << 0
                            << QStringList{"Copied 3000 contacts to {dest} (", "passed SQLite's integrity check"};
    QTest::newRow("backup: damaged table")
        << backup << Fault::DamagedTable << 1
        << QStringList{"fernbook backup: {dest}: The copy failed SQLite's integrity check", "run `fernbook check`"};
    QTest::newRow("backup: missing book")
        << backup << Fault::MissingFile << 1 << QStringList{"fernbook backup: {book}: There is no book there."};
    QTest::newRow("usage: check without a book")
        << QStringList{"check"} << Fault::None << 2 << QStringList{"usage: fernbook check [--repair] BOOK"};
    QTest::newRow("usage: backup without a destination")
        << QStringList{"backup", "{book}"} << Fault::None << 2 << QStringList{"usage: fernbook backup BOOK DEST"};
    QTest::newRow("help: check") << QStringList{"check", "--help"} << Fault::None << 0
                                 << QStringList{"usage: fernbook check [--repair] BOOK", "Options:\n", "--repair",
                                                "Rebuild the name indexes when they are out of date"};
    QTest::newRow("help: backup") << QStringList{"backup", "--help"} << Fault::None << 0
                                  << QStringList{"safely even while Ferncard\nis open and saving"};
}

void TestFernbookTools::says()
{
    QFETCH(QStringList, arguments);
    QFETCH(Fault, fault);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("fernbook.mdb"));
    const QString dest = dir.filePath(QStringLiteral("copy.mdb"));
    makeFault(book, fault);

    QString out;
    QString err;
    QCOMPARE(fernbook(arguments, book, dest, &out, &err), exitCode);
    const QString output = out + err;
    for (QString phrase : said) {
        phrase.replace(QLatin1String("{book}"), book).replace(QLatin1String("{dest}"), dest);
        QVERIFY2(output.contains(phrase), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(phrase, output)));
    }
}

// The commands suggested to the user can be pasted into a shell as they are.
void TestFernbookTools::shellWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain path") << "/home/ana/.local/opt/ferncard/fernbook.mdb"
                                << "/home/ana/.local/opt/ferncard/fernbook.mdb";
    QTest::newRow("blank") << "/home/ana/My Book.mdb"
                           << "'/home/ana/My Book.mdb'";
    QTest::newRow("quote") << "/home/ana/Ana's.mdb"
                           << "'/home/ana/Ana'\\''s.mdb'";
    QTest::newRow("dollar and backquote") << "/tmp/$HOME`id`.mdb"
                                          << "'/tmp/$HOME`id`.mdb'";
    QTest::newRow("empty") << ""
                           << "''";
}

void TestFernbookTools::shellWords()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QCOMPARE(ferncard::shellWord(text), word);
}

QTEST_GUILESS_MAIN(TestFernbookTools)
#include "tst_fernbooktools.moc"
