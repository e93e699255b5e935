// The loadable extension ferncard_collation: SQLite's own shell and Python's
// sqlite3 open a book with it, pass the integrity check on indexes the
// program built, and order names exactly as the program does.

#include "contacts/bookcheck.h"
#include "toolsfixture.h"

#include <QStandardPaths>

using namespace ferncard;

namespace {

// Names whose order shows the collation: case, accents, "ñ" after "n",
// blanks, empty names, digits, other scripts, a decomposed accent (equal to
// the composed one), and plenty of ties.
const QStringList Names = {
    QStringLiteral("Muñoz"),    QStringLiteral("Munro"),   QStringLiteral("muñeca"),    QStringLiteral("Nuñez"),
    QStringLiteral("Núñez"),    QStringLiteral("nunez"),   QStringLiteral("Ángel"),     QStringLiteral("angel"),
    QStringLiteral("Angel"),    QStringLiteral("ÁNGEL"),   QStringLiteral("Zoë"),       QStringLiteral("zoe"),
    QStringLiteral("Ñandú"),    QStringLiteral("Nandu"),   QStringLiteral(""),          QStringLiteral(" "),
    QStringLiteral(" Ana"),     QStringLiteral("Ana "),    QStringLiteral("Ana"),       QStringLiteral("ana"),
    QStringLiteral("Chávez"),   QStringLiteral("Cruz"),    QStringLiteral("Llorente"),  QStringLiteral("Lopez"),
    QStringLiteral("López"),    QStringLiteral("O'Brien"), QStringLiteral("Obrien"),    QStringLiteral("van Dyke"),
    QStringLiteral("Van Dyke"), QStringLiteral("10"),      QStringLiteral("9"),         QStringLiteral("Ødegaard"),
    QStringLiteral("Œuvre"),    QStringLiteral("Straße"),  QStringLiteral("Strasse"),   QStringLiteral("Ελένη"),
    QStringLiteral("Иван"),     QStringLiteral("李"),      QStringLiteral("😀"),         QStringLiteral("e\u0301"),
    QStringLiteral("é"),        QStringLiteral("-Ana"),    QStringLiteral("Ana-María"), QStringLiteral("Ana María"),
};

const char ByFirstName[] = "SELECT Id FROM Data NOT INDEXED "
                           "ORDER BY Fname COLLATE ferncard_es, Lname COLLATE ferncard_es, Id";
const char ByLastName[] = "SELECT Id FROM Data NOT INDEXED "
                          "ORDER BY Lname COLLATE ferncard_es, Fname COLLATE ferncard_es, Id";

// `.load` takes the library without its suffix, as the README shows it.
QString extensionPath()
{
    QString path = toolPath("FERNCARD_COLLATION");
    if (path.endsWith(QLatin1String(".so")))
        path.chop(3);
    return path;
}

// A book with every pair of names as first and last name, made and indexed
// by the program's own collation.
void makeBook(const QString& path)
{
    createBook(path);
    RawBook book(path);
    QCOMPARE(book.exec("BEGIN"), SQLITE_OK);
    for (const QString& first : Names)
        for (int i = 0; i < Names.size(); i += 7)
            book.insert({first, Names.at((i + first.size()) % Names.size()), {}, {}, {}, {}});
    QCOMPARE(book.exec("COMMIT"), SQLITE_OK);
}

QStringList programOrder(const QString& path, const char* sql)
{
    RawBook book(path);
    return queryRows(book.get(), sql);
}

// Runs SQL in SQLite's shell with the extension loaded; the lines it prints.
QStringList shell(const QString& path, const QString& sql, int* exitCode = nullptr)
{
    QString out;
    QString err;
    const int code = runProgram(
        QStringLiteral("sqlite3"),
        {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".load ") + extensionPath(), path, sql}, &out,
        &err);
    if (exitCode)
        *exitCode = code;
    else if (code != 0)
        qWarning("sqlite3: %s", qPrintable(err));
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestCollationExtension : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shellChecksBook();
    void shellOrdersLikeProgram();
    void programChecksShellIndexes();
    void shellWithoutExtension();
    void pythonLoadsExtension();
};

void TestCollationExtension::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(),
             "SQLite's shell (Debian package sqlite3) is needed");
}

// The integrity check compares every entry of the program-built indexes
// with the extension's comparison: any disagreement would be reported.
void TestCollationExtension::shellChecksBook()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeBook(path);
    int code = -1;
    QCOMPARE(shell(path, QStringLiteral("PRAGMA integrity_check"), &code), QStringList{QStringLiteral("ok")});
    QCOMPARE(code, 0);
}

void TestCollationExtension::shellOrdersLikeProgram()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeBook(path);
    for (const char* sql : {ByFirstName, ByLastName}) {
        const QStringList program = programOrder(path, sql);
        QCOMPARE(program.size(), Names.size() * ((Names.size() + 6) / 7));
        QCOMPARE(shell(path, QString::fromLatin1(sql)), program);
    }
    // And through the indexes, as Ferncard lists the names.
    QCOMPARE(shell(path, QStringLiteral("SELECT Id FROM Data INDEXED BY Fname "
                                        "ORDER BY Fname COLLATE ferncard_es, Lname COLLATE ferncard_es")),
             programOrder(path, ByFirstName));
}

// Contacts added and indexes rebuilt in the shell, through the extension's
// comparison, pass the program's check.
void TestCollationExtension::programChecksShellIndexes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeBook(path);
    const qint64 contacts = programOrder(path, ByFirstName).size();
    int code = -1;
    shell(path,
          QStringLiteral("REINDEX Fname; REINDEX Lname; "
                         "INSERT INTO Data (Fname, Lname, Phone) SELECT Lname, Fname, 'swapped' FROM Data"),
          &code);
    QCOMPARE(code, 0);
    const BookCheck check = checkBook(path);
    QCOMPARE(check.condition, BookCondition::Sound);
    QCOMPARE(check.contacts, 2 * contacts);
}

// What the extension is for: without it the shell cannot check a book.
void TestCollationExtension::shellWithoutExtension()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeBook(path);
    QString err;
    runProgram(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, QStringLiteral("PRAGMA integrity_check")},
               nullptr, &err);
    QVERIFY2(err.contains(QLatin1String("no such collation sequence: ferncard_es")), qPrintable(err));
}

// Debian's own Python (not whichever python3 comes first on PATH).
void TestCollationExtension::pythonLoadsExtension()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        QSKIP("Debian's python3 is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fernbook.mdb"));
    makeBook(path);
    const QString script = QStringLiteral(R"(
import sqlite3, sys
book = sqlite3.connect(sys.argv[1])
book.enable_load_extension(True)
book.load_extension(sys.argv[2])
book.enable_load_extension(False)
print(book.execute("PRAGMA integrity_check").fetchone()[0])
for row in book.execute(sys.argv[3]):
    print(row[0])
)");
    QString out;
    QString err;
    const int code = runProgram(
        python, {QStringLiteral("-c"), script, path, extensionPath(), QString::fromLatin1(ByLastName)}, &out, &err);
    QVERIFY2(code == 0, qPrintable(err));
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.takeFirst(), QStringLiteral("ok"));
    QCOMPARE(lines, programOrder(path, ByLastName));
}

QTEST_GUILESS_MAIN(TestCollationExtension)
#include "tst_collationextension.moc"
