// Import and export against a real book: one transaction per import, kept
// cards beside "Data", UIDs found again, a cancelled, failed or refused import
// leaving the file as it was, and an independent reader of the export.

#include "cardfiles.h"
#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "contacts/keptcards.h"
#include "exchange/bookexchange.h"
#include "exchange/vcardreader.h"
#include "language/captions.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

class TestBookExchange : public QObject
{
    Q_OBJECT

private slots:
    void importStoresContactsAndCards();
    void reimportByUidUpdates();
    void reimportChangesOnlyWhatChanged_data();
    void reimportChangesOnlyWhatChanged();
    void reimportSummaryNamesTheContacts();
    void cancelledImportLeavesTheBookUnchanged();
    void failedImportLeavesTheBookUnchanged();
    void fileGoneBeforeItsTurnLeavesTheBookUnchanged();
    void busyBookGetsTheSaveMessage();
    void deletingAContactDeletesItsCard();
    void bookWithoutCardsDeletesAsBefore();
    void exportKeepsNewUids();
    void editedFieldIsTheOnlyChange();
    void csvExport();
    void cardsTableWithoutFingerprints();
    void independentReaderAgrees();
};

namespace {

std::vector<ImportFile> load(const QStringList& paths)
{
    FileProblem problem;
    auto files = checkContactFiles(paths, English, &problem);
    if (!files)
        qFatal("cannot read %s", qPrintable(problem.path));
    return std::move(*files);
}

QByteArray manyCards(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += card("N:Ruiz" + QByteArray::number(i) + ";Ana;;;\r\nTEL:" + QByteArray::number(600000 + i));
    return bytes;
}

QByteArray exported(ContactStore& store, ExportFormat format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const ExportResult result = exportBook(store, format, buffer);
    if (result.cancelled || result.writeFailed)
        qFatal("export failed");
    return buffer.data();
}

} // namespace

void TestBookExchange::importStoresContactsAndCards()
{
    TestBook book;
    const QString vcf = writeFile(book.dir, QStringLiteral("a.vcf"),
                                  card("UID:one\r\nN:Ruiz;Ana;;;\r\nPHOTO;ENCODING=b:AAAA") + card("N:Gil;Eva;;;")
                                      + "BEGIN:VCARD\r\nN:Cut;Off;;;\r\n");
    const QString csv =
        writeFile(book.dir, QStringLiteral("b.csv"), "First Name,Last Name,Mobile Phone\nLuis,Paz,800\n");
    ContactStore store(book.path);
    const std::optional<ImportSummary> summary = importIntoBook(store, load({vcf, csv}), English);
    QVERIFY(summary);
    QCOMPARE(summary->added, 3);
    QCOMPARE(summary->updated, 0);
    QCOMPARE(summary->photos, 1);
    QCOMPARE(int(summary->skipped.size()), 1);
    QCOMPARE(summary->skipped.front().line, 11);
    QCOMPARE(summaryText(*summary, English),
             QStringLiteral("Contacts added: 3\nCards or rows skipped: 1\n  a.vcf, line 11: the card has no "
                            "END:VCARD line\nPhotos kept with their contacts, not shown: 1"));
    QVERIFY(summaryText(*summary, Spanish).startsWith(QStringLiteral("Contactos añadidos: 3\n")));
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("3"));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards"), QStringLiteral("3")); // the CSV row's too
    QCOMPARE(raw.scalar("SELECT Fname FROM Data JOIN Cards USING (Id) WHERE Uid = 'one'"), QStringLiteral("Ana"));
    QVERIFY(raw.scalar("SELECT Card FROM Cards WHERE Uid = 'one'").contains(QStringLiteral("PHOTO;ENCODING=b:AAAA")));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards WHERE Uid LIKE 'urn:uuid:%'"), QStringLiteral("2"));
}

void TestBookExchange::reimportByUidUpdates()
{
    TestBook book;
    ContactStore store(book.path);
    const QString first = writeFile(book.dir, QStringLiteral("1.vcf"), card("UID:same\r\nN:Ruiz;Ana;;;\r\nTEL:1"));
    const QString second = writeFile(book.dir, QStringLiteral("2.vcf"), card("UID:same\r\nN:Ruiz;Ana;;;\r\nTEL:2"));
    QCOMPARE(importIntoBook(store, load({first}), English)->added, 1);
    const std::optional<ImportSummary> again = importIntoBook(store, load({second}), English);
    QCOMPARE(again->added, 0);
    QCOMPARE(again->updated, 1);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("SELECT Phone FROM Data"), QStringLiteral("2"));
    QVERIFY(raw.scalar("SELECT Card FROM Cards").contains(QStringLiteral("TEL:2")));

    // A contact removed by another tool leaves its card behind: the card is
    // then taken by a new contact.
    QCOMPARE(raw.exec("DELETE FROM Data"), SQLITE_OK);
    QCOMPARE(importIntoBook(store, load({first}), English)->added, 1);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("SELECT Phone FROM Data JOIN Cards USING (Id)"), QStringLiteral("1"));
}

// An import meets contacts the book has already: by UID, by the very card
// kept before (no UID), or by the six values.
void TestBookExchange::reimportChangesOnlyWhatChanged_data()
{
    QTest::addColumn<QByteArray>("typed"); // SQL run first, as contacts typed in the window
    QTest::addColumn<QByteArray>("first"); // imported next, when not empty
    QTest::addColumn<QByteArray>("edit");  // SQL run next, as an edit in the window would
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("times");          // how often `second` is imported; the counts are the last import's
    QTest::addColumn<QByteArray>("between"); // SQL run between those imports
    QTest::addColumn<QList<int>>("counts");  // added, updated, unchanged, already in the book, kept twice
    QTest::addColumn<QStringList>("named");  // the names the summary lists as updated or kept twice
    QTest::addColumn<QString>("book");       // "first last phone" of each contact after, by Id

    const QByteArray none;
    const QByteArray ana = card("UID:a1\r\nN:Ruiz;Ana;;;\r\nTEL:600");
    const QByteArray eva = card("UID:e1\r\nN:Gil;Eva;;;\r\nTEL:700");
    const QByteArray anaNoUid = card("N:Ruiz;Ana;;;\r\nTEL:600");
    const QByteArray evaNoUid = card("N:Gil;Eva;;;\r\nTEL:700");
    const QByteArray anaChanged = card("UID:a1\r\nN:Ruiz;Ana;;;\r\nTEL:601");
    const QByteArray csv = "First Name,Last Name,Mobile Phone\nAna,Ruiz,600\nEva,Gil,700\n";
    const QByteArray typeAna = "INSERT INTO Data (Fname, Lname, Phone, Fax, Address, Email) "
                               "VALUES ('Ana', 'Ruiz', '600', '', '', '')";
    const QByteArray editAna = "UPDATE Data SET Phone = '611' WHERE Fname = 'Ana'";
    const QString both = QStringLiteral("Ana Ruiz 600|Eva Gil 700");
    const QString edited = QStringLiteral("Ana Ruiz 611|Eva Gil 700");
    const QString twice = QStringLiteral("Ana Ruiz 611|Eva Gil 700|Ana Ruiz 601");

    QTest::newRow("the same file again") << none << ana + eva << none << ana + eva << 1 << none
                                         << QList<int>{0, 0, 2, 0, 0} << QStringList{} << both;
    QTest::newRow("the same file again, no UIDs") << none << anaNoUid + evaNoUid << none << anaNoUid + evaNoUid << 1
                                                  << none << QList<int>{0, 0, 2, 0, 0} << QStringList{} << both;
    QTest::newRow("the same CSV file again")
        << none << csv << none << csv << 1 << none << QList<int>{0, 0, 2, 0, 0} << QStringList{} << both;
    QTest::newRow("edited here, the same file again") << none << ana + eva << editAna << ana + eva << 1 << none
                                                      << QList<int>{0, 0, 2, 0, 0} << QStringList{} << edited;
    QTest::newRow("edited here, the same file again, no UIDs")
        << none << anaNoUid + evaNoUid << editAna << anaNoUid + evaNoUid << 1 << none << QList<int>{0, 0, 2, 0, 0}
        << QStringList{} << edited;
    QTest::newRow("changed in the file only")
        << none << ana + eva << none << anaChanged + eva << 1 << none << QList<int>{0, 1, 1, 0, 0}
        << QStringList{"Ana Ruiz"} << QStringLiteral("Ana Ruiz 601|Eva Gil 700");
    QTest::newRow("changed in the file only where no field shows it")
        << none << ana + eva << none << card("UID:a1\r\nN:Ruiz;Ana;;;\r\nTEL:600\r\nPHOTO;ENCODING=b:AAAA") + eva << 1
        << none << QList<int>{0, 1, 1, 0, 0} << QStringList{"Ana Ruiz"} << both;
    QTest::newRow("changed in the file, no UIDs: nothing tells it is the same contact")
        << none << anaNoUid + evaNoUid << none << card("N:Ruiz;Ana;;;\r\nTEL:601") + evaNoUid << 1 << none
        << QList<int>{1, 0, 1, 0, 0} << QStringList{} << QStringLiteral("Ana Ruiz 600|Eva Gil 700|Ana Ruiz 601");
    QTest::newRow("changed here and in the file: both kept")
        << none << ana + eva << editAna << anaChanged + eva << 1 << none << QList<int>{0, 0, 1, 0, 1}
        << QStringList{"Ana Ruiz"} << twice;
    QTest::newRow("changed here and in the file, imported twice: no third copy")
        << none << ana + eva << editAna << anaChanged + eva << 2 << none << QList<int>{0, 0, 1, 1, 0} << QStringList{}
        << twice;
    QTest::newRow("kept twice, the copy edited here, imported again: no third copy")
        << none << ana + eva << editAna << anaChanged + eva << 2
        << QByteArray("UPDATE Data SET Fname = 'Anita' WHERE Phone = '601'") << QList<int>{0, 0, 1, 1, 0}
        << QStringList{} << QStringLiteral("Ana Ruiz 611|Eva Gil 700|Anita Ruiz 601");
    QTest::newRow("typed here already, a file without UIDs")
        << typeAna << none << none << anaNoUid << 1 << none << QList<int>{0, 0, 0, 1, 0} << QStringList{}
        << QStringLiteral("Ana Ruiz 600");
    QTest::newRow("typed here, imported, edited here: the card kept with it finds it")
        << typeAna << anaNoUid << editAna << anaNoUid << 1 << none << QList<int>{0, 0, 1, 0, 0} << QStringList{}
        << QStringLiteral("Ana Ruiz 611");
    QTest::newRow("one contact twice in a file") << none << none << none << anaNoUid + anaNoUid + eva << 1 << none
                                                 << QList<int>{2, 0, 1, 0, 0} << QStringList{} << both;
    QTest::newRow("one contact twice in a CSV file") << none << none << none << csv + "Ana,Ruiz,600\n"
                                                     << 1 << none << QList<int>{2, 0, 1, 0, 0} << QStringList{} << both;
}

void TestBookExchange::reimportChangesOnlyWhatChanged()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, second);
    QFETCH(int, times);
    QFETCH(QByteArray, between);
    TestBook book;
    RawBook raw(book.path);
    if (!typed.isEmpty())
        QCOMPARE(raw.exec(typed.constData()), SQLITE_OK);
    ContactStore store(book.path);
    if (!first.isEmpty())
        QVERIFY(importIntoBook(store, load({writeFile(book.dir, QStringLiteral("first.vcf"), first)}), English));
    if (!edit.isEmpty())
        QCOMPARE(raw.exec(edit.constData()), SQLITE_OK);
    const QString path = writeFile(book.dir, QStringLiteral("second.vcf"), second);
    std::optional<ImportSummary> summary;
    for (int i = 0; i < times; ++i) {
        if (i > 0 && !between.isEmpty())
            QCOMPARE(raw.exec(between.constData()), SQLITE_OK);
        summary = importIntoBook(store, load({path}), English);
    }
    QVERIFY(summary);
    QTEST((QList<int>{summary->added, summary->updated, summary->unchanged, summary->alreadyInBook, summary->doubled}),
          "counts");
    QTEST(summary->updatedNames + summary->doubledNames, "named");
    QTEST(raw.scalar("SELECT group_concat(Fname || ' ' || Lname || ' ' || Phone, '|') FROM "
                     "(SELECT * FROM Data ORDER BY Id)"),
          "book");
    QCOMPARE(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestBookExchange::reimportSummaryNamesTheContacts()
{
    TestBook book;
    ContactStore store(book.path);
    const QByteArray eva = card("UID:e1\r\nN:Gil;Eva;;;\r\nTEL:700");
    const QByteArray luis = card("UID:l1\r\nN:Paz;Luis;;;\r\nTEL:800");
    importIntoBook(store,
                   load({writeFile(book.dir, QStringLiteral("1.vcf"), card("UID:a1\r\nN:Ruiz;Ana;;;") + eva + luis)}),
                   English);
    QCOMPARE(RawBook(book.path).exec("UPDATE Data SET Phone = '611' WHERE Fname = 'Ana'"), SQLITE_OK);
    const QString second = writeFile(book.dir, QStringLiteral("2.vcf"),
                                     card("UID:a1\r\nN:Ruiz;Ana;;;\r\nTEL:601")
                                         + card("UID:e1\r\nN:Gil;Eva;;;\r\nTEL:701") + luis + card("N:Nuevo;Juan;;;"));
    const std::optional<ImportSummary> summary = importIntoBook(store, load({second}), English);
    QCOMPARE(summaryText(*summary, English), QStringLiteral("Contacts added: 1\n"
                                                            "Contacts updated: 1\n"
                                                            "  Eva Gil\n"
                                                            "Contacts changed both here and in the file, now kept in "
                                                            "both versions: 1\n"
                                                            "  Ana Ruiz\n"
                                                            "Contacts unchanged: 1"));
    QCOMPARE(summaryText(*summary, Spanish), QStringLiteral("Contactos añadidos: 1\n"
                                                            "Contactos actualizados: 1\n"
                                                            "  Eva Gil\n"
                                                            "Contactos cambiados aquí y en el archivo, ahora guardados "
                                                            "en las dos versiones: 1\n"
                                                            "  Ana Ruiz\n"
                                                            "Contactos sin cambios: 1"));
    const QString csv =
        writeFile(book.dir, QStringLiteral("3.csv"), "First Name,Last Name,Mobile Phone\nLuis,Paz,800\n");
    QCOMPARE(summaryText(*importIntoBook(store, load({csv}), Spanish), Spanish),
             QStringLiteral("Contactos añadidos: 0\nContactos que ya estaban en la libreta, no añadidos otra vez: 1"));
}

void TestBookExchange::cancelledImportLeavesTheBookUnchanged()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Kept"), QStringLiteral("Before")));
    const QString vcf = writeFile(book.dir, QStringLiteral("many.vcf"), manyCards(350));
    const QByteArray before = fileDigest(book.path);
    {
        ContactStore store(book.path);
        qint64 seen = 0;
        qint64 size = 0;
        const auto summary = importIntoBook(store, load({vcf}), English, [&](qint64 done, qint64 total) {
            seen = done;
            size = total;
            return done < total / 2; // progress counts the file's bytes
        });
        QVERIFY(!summary);
        QCOMPARE(size, QFileInfo(vcf).size());
        QVERIFY(seen >= size / 2 && seen < size);
    }
    QCOMPARE(fileDigest(book.path), before);
    QVERIFY(!QFile::exists(book.path + QStringLiteral("-journal")));
}

void TestBookExchange::failedImportLeavesTheBookUnchanged()
{
    TestBook book;
    {
        RawBook raw(book.path);
        raw.insert(contact(QStringLiteral("Kept"), QStringLiteral("Before")));
        QCOMPARE(raw.exec("CREATE TRIGGER refuse AFTER INSERT ON Data WHEN (SELECT count(*) FROM Data) > 40 "
                          "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"),
                 SQLITE_OK);
    }
    const QString vcf = writeFile(book.dir, QStringLiteral("many.vcf"), manyCards(100));
    const QByteArray before = fileDigest(book.path);
    {
        ContactStore store(book.path);
        QVERIFY_THROWS_EXCEPTION(StoreError, importIntoBook(store, load({vcf}), English));
    }
    QCOMPARE(fileDigest(book.path), before);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'Cards'"), QStringLiteral("0"));
}

// A file looked at before the import and gone (or unreadable) when its turn
// comes: nothing is stored, and the problem names it.
void TestBookExchange::fileGoneBeforeItsTurnLeavesTheBookUnchanged()
{
    TestBook book;
    const QString first = writeFile(book.dir, QStringLiteral("first.vcf"), manyCards(150));
    const QString second = writeFile(book.dir, QStringLiteral("second.vcf"), card("N:Gil;Eva;;;"));
    const std::vector<ImportFile> files = load({first, second});
    QVERIFY(QFile::remove(second));
    const QByteArray before = fileDigest(book.path);
    {
        ContactStore store(book.path);
        FileProblem problem;
        QVERIFY(!importIntoBook(store, files, English, {}, &problem));
        QCOMPARE(problem.path, second);
        QCOMPARE(problem.kind, FileProblem::Kind::Unreadable);
        QCOMPARE(
            fileProblemText(problem, Spanish),
            QStringLiteral("No se pudo leer el archivo \"%1\".\nNo such file").arg(QDir::toNativeSeparators(second)));
    }
    QCOMPARE(fileDigest(book.path), before);
}

void TestBookExchange::busyBookGetsTheSaveMessage()
{
    TestBook book;
    const QString vcf = writeFile(book.dir, QStringLiteral("a.vcf"), card("N:Ruiz;Ana;;;"));
    ContactStore store(book.path, 50);
    RawBook other(book.path);
    QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    try {
        importIntoBook(store, load({vcf}), English);
        QFAIL("a busy book was written");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), StoreFailure::Busy);
        QVERIFY(StoreErrorText(error, English).contains(QStringLiteral("in use by another program")));
    }
    QCOMPARE(other.exec("ROLLBACK"), SQLITE_OK);
}

void TestBookExchange::deletingAContactDeletesItsCard()
{
    TestBook book;
    const QString vcf =
        writeFile(book.dir, QStringLiteral("a.vcf"), card("UID:x\r\nN:Ruiz;Ana;;;") + card("N:Gil;Eva;;;"));
    ContactStore store(book.path);
    importIntoBook(store, load({vcf}), English);
    ContactDirectory directory(store);
    const QStringList names = directory.FillNameList(SortOrder::FirstName);
    QCOMPARE(names.first(), QStringLiteral("Ana Ruiz"));
    directory.DeleteRecord(0);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards WHERE Uid = 'x'"), QStringLiteral("0"));
}

void TestBookExchange::bookWithoutCardsDeletesAsBefore()
{
    TestBook book;
    RawBook(book.path).insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
    ContactStore store(book.path);
    ContactDirectory directory(store);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName).size(), 1);
    directory.DeleteRecord(0);
    QCOMPARE(directory.FillNameList(SortOrder::FirstName).size(), 0);
    QVERIFY(!KeptCards(store.connection()).exists());
}

void TestBookExchange::exportKeepsNewUids()
{
    TestBook book;
    {
        RawBook raw(book.path);
        raw.insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
        raw.insert(contact(QString(), QString(), QStringLiteral("555")));
    }
    ContactStore store(book.path);
    const QByteArray first = exported(store, ExportFormat::VCard4);
    QCOMPARE(first.count("BEGIN:VCARD"), 2);
    QCOMPARE(first.count("UID:urn:uuid:"), 2);
    QCOMPARE(exported(store, ExportFormat::VCard4), first);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards WHERE Card IS NULL"), QStringLiteral("2"));

    // Importing the export finds the same contacts again.
    const QString vcf = writeFile(book.dir, QStringLiteral("out.vcf"), first);
    const std::optional<ImportSummary> summary = importIntoBook(store, load({vcf}), English);
    QCOMPARE(summary->unchanged, 2);
    QCOMPARE(summary->updated, 0);
    QCOMPARE(summary->added, 0);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("2"));
}

void TestBookExchange::editedFieldIsTheOnlyChange()
{
    TestBook book;
    const QByteArray original = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:k1\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\n"
                                "TEL;TYPE=cell:600\r\nTEL;TYPE=work:700\r\nEMAIL:ana@x.es\r\n"
                                "X-CUSTOM;X-P=1:keep\\, me\r\nCATEGORIES:a,b\r\nEND:VCARD\r\n";
    const QString vcf = writeFile(book.dir, QStringLiteral("a.vcf"), original);
    ContactStore store(book.path);
    importIntoBook(store, load({vcf}), English);
    QCOMPARE(exported(store, ExportFormat::VCard4), original);

    // Edited in the window...
    ContactDirectory directory(store);
    directory.FillNameList(SortOrder::FirstName);
    ContactRecord edited = directory.ShowRecord(0);
    edited.Phone = QStringLiteral("611");
    directory.WriteRecord(edited, false, 0);
    QByteArray expected = original;
    expected.replace("TEL;TYPE=cell:600", "TEL;TYPE=cell:611");
    QCOMPARE(exported(store, ExportFormat::VCard4), expected);

    // ...or by another SQLite tool.
    QCOMPARE(RawBook(book.path).exec("UPDATE Data SET Email = 'new@x.es'"), SQLITE_OK);
    expected.replace("EMAIL:ana@x.es", "EMAIL:new@x.es");
    QCOMPARE(exported(store, ExportFormat::VCard4), expected);
}

void TestBookExchange::csvExport()
{
    TestBook book;
    RawBook(book.path).insert(ContactRecord{"Ana", "Ruiz", "600", "700", "Calle 1\nMadrid", "a@x.es"});
    ContactStore store(book.path);
    QCOMPARE(exported(store, ExportFormat::Csv),
             QByteArray("\xEF\xBB\xBF\"First Name\",\"Last Name\",\"Home Phone\",\"Home Fax\",\"E-mail Address\","
                        "\"Notes\"\r\n\"Ana\",\"Ruiz\",\"600\",\"700\",\"a@x.es\",\"Calle 1\r\nMadrid\"\r\n"));
    QVERIFY(!KeptCards(store.connection()).exists()); // a CSV export names no UIDs
}

// A table "Cards" made before the fingerprints were kept: read as it is, and
// given the column by the next import.
void TestBookExchange::cardsTableWithoutFingerprints()
{
    TestBook book;
    {
        RawBook raw(book.path);
        raw.insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz")));
        QCOMPARE(raw.exec("CREATE TABLE Cards (Id INTEGER PRIMARY KEY, Uid TEXT NOT NULL UNIQUE, Card BLOB, "
                          "Language INTEGER); INSERT INTO Cards VALUES (1, 'old', 'BEGIN:VCARD\r\nVERSION:3.0\r\n"
                          "N:Ruiz;Ana;;;\r\nFN:Ana Ruiz\r\nX-KEPT:yes\r\nEND:VCARD\r\n', 1)"),
                 SQLITE_OK);
    }
    ContactStore store(book.path);
    QVERIFY(exported(store, ExportFormat::VCard4).contains("X-KEPT:yes\r\n"));
    const QString vcf = writeFile(book.dir, QStringLiteral("a.vcf"), card("UID:new\r\nN:Gil;Eva;;;"));
    QCOMPARE(importIntoBook(store, load({vcf}), English)->added, 1);
    RawBook raw(book.path);
    QCOMPARE(raw.scalar("SELECT count(*) FROM Cards WHERE Fields IS NOT NULL"), QStringLiteral("1"));
    QVERIFY(exported(store, ExportFormat::VCard4).contains("X-KEPT:yes\r\n"));
}

// Debian's python3-vobject reads every exported card back to the same six
// values: names from N, the voice and fax numbers, the e-mail and the note.
void TestBookExchange::independentReaderAgrees()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import vobject")}) != 0)
        QSKIP("python3-vobject is not installed");
    TestBook book;
    const ContactRecord records[] = {
        {"Ana", "Ruiz", "+34 600 111 222", "+34 91 555", "Calle Mayor 1, 2º\nMadrid; España\\", "ana@example.com"},
        {"", "Acme, S.L.", "900", "", "", ""},
        {"José Ñandú", "", "", "", QString::fromUtf8("日本語 ").repeated(30), "j@x.es"},
        {"", "", "", "", "only a note", ""},
    };
    {
        RawBook raw(book.path);
        for (const ContactRecord& record : records)
            raw.insert(record);
    }
    ContactStore store(book.path);
    QTemporaryDir dir;
    const QString file = writeFile(dir, QStringLiteral("all.vcf"), exported(store, ExportFormat::VCard4));
    const QString file3 = writeFile(dir, QStringLiteral("all3.vcf"), exported(store, ExportFormat::VCard3));
    const QString script = writeFile(dir, QStringLiteral("read.py"), R"(import json, sys, vobject
out = []
for card in vobject.readComponents(open(sys.argv[1], encoding="utf-8").read()):
    c = card.contents
    tels = c.get("tel", [])
    def types(t):
        return [x.lower() for x in t.params.get("TYPE", [])]
    voice = [t.value for t in tels if "fax" not in types(t)]
    fax = [t.value for t in tels if "fax" in types(t)]
    out.append([card.n.value.given, card.n.value.family, voice[0] if voice else "", fax[0] if fax else "",
                card.note.value if "note" in c else "", card.email.value if "email" in c else ""])
print(json.dumps(out))
)");
    for (const QString& path : {file, file3}) {
        QProcess process;
        process.start(python, {script, path});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QJsonArray cards = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
        QCOMPARE(cards.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonArray values = cards.at(i).toArray();
            const ContactRecord back{values.at(0).toString(), values.at(1).toString(), values.at(2).toString(),
                                     values.at(3).toString(), values.at(4).toString(), values.at(5).toString()};
            QCOMPARE(back, records[i]);
        }
    }
}

QTEST_GUILESS_MAIN(TestBookExchange)
#include "tst_bookexchange.moc"
