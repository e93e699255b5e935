// Merging contacts of a real book: one transaction that leaves one contact
// with the merged values and card, the others gone with their cards, their
// UIDs and cards remembered; nothing written when the contacts changed
// meanwhile or the book is busy; an import of a merged card afterwards
// finding the merged contact (a table of files); the sync's bookkeeping for
// a synchronized book; and an export that writes the merged card.

#include "cardfiles.h"
#include "testbook.h"

#include "contacts/contactbatch.h"
#include "contacts/contactstore.h"
#include "contacts/syncstate.h"
#include "exchange/bookexchange.h"
#include "exchange/bookmerge.h"
#include "exchange/vcardreader.h"

#include <QBuffer>
#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

namespace {

std::optional<ImportSummary> import(ContactStore& store, const QTemporaryDir& dir, const QString& name,
                                    const QByteArray& bytes)
{
    FileProblem problem;
    const auto files = checkContactFiles({writeFile(dir, name, bytes)}, English, &problem);
    if (!files)
        qFatal("cannot read %s", qPrintable(problem.path));
    return importIntoBook(store, *files, English);
}

// José twice: from his phone (a card with a UID) and from a CSV file.
const QByteArray JoseCard =
    card("UID:jose-phone\r\nFN:José Muñoz\r\nN:Muñoz;José;;;\r\nTEL;TYPE=CELL:+34 600 111 222\r\n"
         "EMAIL:jose@example.com\r\nBDAY:1975-11-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA");
const QByteArray JoseCsv = "First Name,Last Name,Mobile Phone,E-mail Address,Notes\n"
                           "Jose,MUÑOZ,600111222,pepe@work.example.com,Work contact\n";

// The book after importing both: José from the card (Id 1) and from the row (Id 2).
struct TwoJoses {
    TestBook book;
    RawBook raw{book.path};

    TwoJoses()
    {
        ContactStore store(book.path);
        import(store, book.dir, QStringLiteral("phone.vcf"), JoseCard);
        import(store, book.dir, QStringLiteral("outlook.csv"), JoseCsv);
    }

    MergeResult merge(const FieldChoices& choices = FieldChoices{})
    {
        ContactStore store(book.path);
        return mergeInBook(store, {1, 2}, choices, English);
    }
};

} // namespace

class TestBookMerge : public QObject
{
    Q_OBJECT

private slots:
    void mergeIsOneContactAndOneCard();
    void threeContacts();
    void changedMeanwhileWritesNothing();
    void busyBookWritesNothing();
    void importAfterAMerge_data();
    void importAfterAMerge();
    void editAfterTwoMergesOutlivesAnImport();
    void synchronizedBookSendsTheMerge();
    void exportWritesTheMergedCard();
};

void TestBookMerge::mergeIsOneContactAndOneCard()
{
    TwoJoses book;
    const QString schema = book.raw.scalar("SELECT sql FROM sqlite_schema WHERE tbl_name = 'Data'");
    const MergeResult result = book.merge(FieldChoices{0, 0, 0, 0, 0, 1});
    QCOMPARE(result.outcome, MergeResult::Outcome::Merged);
    QCOMPARE(result.kept, 1);
    QCOMPARE(result.record.Fname, QStringLiteral("José"));
    QCOMPARE(result.record.Email, QStringLiteral("pepe@work.example.com"));
    QCOMPARE(result.added, (QStringList{"Work contact", "Phone (mobile): 600111222", "E-mail: jose@example.com"}));

    RawBook& raw = book.raw;
    QCOMPARE(raw.scalar("SELECT group_concat(Id) FROM Data"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("SELECT Email FROM Data"), QStringLiteral("pepe@work.example.com"));
    QCOMPARE(raw.scalar("SELECT group_concat(Id) FROM Cards"), QStringLiteral("1"));
    QCOMPARE(raw.scalar("SELECT Uid FROM Cards"), QStringLiteral("jose-phone"));
    const QByteArray merged = raw.scalar("SELECT Card FROM Cards").toUtf8();
    for (const char* value : {"+34 600 111 222", "600111222", "jose@example.com", "pepe@work.example.com",
                              "BDAY:1975-11-02", "PHOTO", "NOTE:Work contact", "UID:jose-phone"})
        QVERIFY2(merged.contains(value), value);
    QCOMPARE(readVCard(merged, English)->record, result.record);
    // Both cards that went into it are remembered under their UIDs.
    QCOMPARE(raw.scalar("SELECT count(*) FROM MergedCards WHERE Id = 1"), QStringLiteral("2"));
    QVERIFY(raw.scalar("SELECT Card FROM MergedCards WHERE Uid = 'jose-phone'").toUtf8() == JoseCard);
    QCOMPARE(raw.scalar("SELECT sql FROM sqlite_schema WHERE tbl_name = 'Data'"), schema);
    QCOMPARE(raw.scalar("PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestBookMerge::threeContacts()
{
    TestBook book;
    RawBook raw(book.path);
    raw.insert({"Ana", "Ruiz", "600 111 222", "", "Vecina", ""});
    raw.insert({"ana", "ruiz", "", "555 0101", "", "ana@example.com"});
    raw.insert({"Ana María", "Ruiz", "+34 600 111 222", "", "", "ana.maria@example.es"});
    ContactStore store(book.path);
    const std::optional<MergeCandidates> candidates = readForMerge(store, {1, 2, 3});
    const MergeResult result = mergeInBook(store, {1, 2, 3}, defaultChoices(candidates->records()), Spanish, nullptr);
    QCOMPARE(result.outcome, MergeResult::Outcome::Merged);
    QCOMPARE(result.record.Fname, QStringLiteral("Ana María"));
    QCOMPARE(result.record.Phone, QStringLiteral("+34 600 111 222"));
    QCOMPARE(result.record.Fax, QStringLiteral("555 0101"));
    QCOMPARE(result.record.Email, QStringLiteral("ana.maria@example.es"));
    QCOMPARE(result.added, (QStringList{"Teléfono: 600 111 222", "Correo: ana@example.com"}));
    QCOMPARE(raw.scalar("SELECT count(*) FROM Data"), QStringLiteral("1"));
    // Contacts typed here had no UIDs to remember; the merged one has one now.
    QCOMPARE(raw.scalar("SELECT count(*) FROM MergedCards"), QString());
    QVERIFY(raw.scalar("SELECT Uid FROM Cards WHERE Id = 1").startsWith(QStringLiteral("urn:uuid:")));
}

void TestBookMerge::changedMeanwhileWritesNothing()
{
    TwoJoses book;
    ContactStore store(book.book.path);
    const std::vector<ContactRecord> shown = readForMerge(store, {1, 2})->records();
    book.raw.exec("UPDATE Data SET Phone = '600 000 000' WHERE Id = 2");
    const QByteArray before = fileDigest(book.book.path);
    QCOMPARE(mergeInBook(store, {1, 2}, FieldChoices{}, English, &shown).outcome, MergeResult::Outcome::Changed);
    book.raw.exec("DELETE FROM Data WHERE Id = 2");
    const QByteArray after = fileDigest(book.book.path);
    QCOMPARE(mergeInBook(store, {1, 2}, FieldChoices{}, English).outcome, MergeResult::Outcome::Changed);
    QCOMPARE(fileDigest(book.book.path), after);
    QVERIFY(before != after);
}

void TestBookMerge::busyBookWritesNothing()
{
    TwoJoses book;
    const QByteArray before = fileDigest(book.book.path);
    ContactStore store(book.book.path, 50);
    RawBook other(book.book.path);
    QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    try {
        mergeInBook(store, {1, 2}, FieldChoices{}, English);
        QFAIL("a busy book was written");
    } catch (const StoreError& error) {
        QCOMPARE(error.kind(), StoreFailure::Busy);
    }
    QCOMPARE(other.exec("ROLLBACK"), SQLITE_OK);
    QCOMPARE(fileDigest(book.book.path), before);
}

// After José's two contacts were merged, a file brings one of their cards
// again: the merged contact takes it, and nobody comes back.
void TestBookMerge::importAfterAMerge_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("counts"); // added, updated, unchanged
    QTest::addColumn<QString>("inMerged");  // a line the merged contact's Address & Notes has afterwards
    QTest::newRow("the phone's card again") << "phone.vcf" << JoseCard << QList<int>{0, 0, 1} << "";
    QTest::newRow("the CSV row again (no UID)") << "outlook.csv" << JoseCsv << QList<int>{0, 0, 1} << "";
    QTest::newRow("both files again") << "both.vcf" << JoseCard + JoseCard << QList<int>{0, 0, 2} << "";
    QTest::newRow("the phone's card, changed since")
        << "phone.vcf"
        << card("UID:jose-phone\r\nFN:José Muñoz\r\nN:Muñoz;José;;;\r\nTEL;TYPE=CELL:+34 600 111 222\r\n"
                "EMAIL:jose@example.com\r\nBDAY:1975-11-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
                "URL:https://jose.example.com")
        << QList<int>{0, 1, 0} << "Web page: https://jose.example.com";
    QTest::newRow("the phone's card, changed in a value the merged contact has")
        << "phone.vcf"
        << card("UID:jose-phone\r\nFN:José Muñoz\r\nN:Muñoz;José;;;\r\nTEL;TYPE=CELL:+34 600 111 222\r\n"
                "EMAIL:jose@example.com\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA")
        << QList<int>{0, 0, 1} << "Birthday: 1975-11-02";
    QTest::newRow("another card") << "other.vcf" << card("UID:eva\r\nN:Gil;Eva;;;") << QList<int>{1, 0, 0} << "";
}

void TestBookMerge::importAfterAMerge()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, counts);
    QFETCH(QString, inMerged);
    TwoJoses book;
    QCOMPARE(book.merge().outcome, MergeResult::Outcome::Merged);
    const QString before = book.raw.scalar("SELECT Address FROM Data WHERE Id = 1");
    ContactStore store(book.book.path);
    const std::optional<ImportSummary> summary = import(store, book.book.dir, file, bytes);
    QVERIFY(summary);
    QCOMPARE((QList<int>{summary->added, summary->updated, summary->unchanged}), counts);
    QCOMPARE(book.raw.scalar("SELECT count(*) FROM Data WHERE Fname IN ('José', 'Jose')"), QStringLiteral("1"));
    const QStringList box = book.raw.scalar("SELECT Address FROM Data WHERE Id = 1").split(QLatin1Char('\n'));
    if (!inMerged.isEmpty())
        QVERIFY2(box.contains(inMerged), qPrintable(box.join(" | ")));
    for (const QString& line : before.split(QLatin1Char('\n')))
        QVERIFY2(box.contains(line), qPrintable(line)); // nothing the merge kept is lost
    // Once more: nothing changes.
    const std::optional<ImportSummary> again = import(store, book.book.dir, file, bytes);
    QCOMPARE(again->added + again->updated, 0);
}

// Merged twice, then edited here: the phone's old card, imported again,
// changes nothing, as the card the book keeps for it.
void TestBookMerge::editAfterTwoMergesOutlivesAnImport()
{
    TwoJoses book;
    QCOMPARE(book.merge().outcome, MergeResult::Outcome::Merged);
    const qint64 third = book.raw.insert({"José", "Muñoz", "", "", "", "jose.m@example.org"});
    {
        ContactStore store(book.book.path);
        QCOMPARE(mergeInBook(store, {1, std::int32_t(third)}, FieldChoices{}, English).outcome,
                 MergeResult::Outcome::Merged);
    }
    QString box = book.raw.scalar("SELECT Address FROM Data WHERE Id = 1");
    QVERIFY2(box.contains("Birthday: 1975-11-02"), qPrintable(box));
    box.remove(QStringLiteral("Birthday: 1975-11-02"));
    {
        RawBook& raw = book.raw;
        const StatementHandle update = raw.prepare("UPDATE Data SET Address = ?1 WHERE Id = 1");
        const QByteArray text = box.toUtf8();
        sqlite3_bind_text(update.get(), 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(update.get()), SQLITE_DONE);
    }
    ContactStore store(book.book.path);
    const std::optional<ImportSummary> summary = import(store, book.book.dir, QStringLiteral("phone.vcf"), JoseCard);
    QCOMPARE((QList<int>{summary->added, summary->updated, summary->unchanged}), (QList<int>{0, 0, 1}));
    QCOMPARE(book.raw.scalar("SELECT Address FROM Data WHERE Id = 1"), box);
}

void TestBookMerge::synchronizedBookSendsTheMerge()
{
    TwoJoses book;
    {
        ContactStore store(book.book.path);
        ContactBatch batch(store);
        SyncState sync(store.connection());
        sync.setAccount({"https://dav.example.com/", "ana", "https://dav.example.com/jose/", "token", {}, {}});
        const std::optional<MergeCandidates> contacts = readForMerge(store, {1, 2});
        sync.putItem({1, "/jose/1.vcf", "jose-phone", "\"etag-1\"", true, contacts->contacts[0].record});
        sync.putItem({2, "/jose/2.vcf", "row", "\"etag-2\"", true, contacts->contacts[1].record});
        batch.commit();
    }
    const QString cardBefore = book.raw.scalar("SELECT Card FROM Cards WHERE Id = 1");
    QCOMPARE(book.merge().outcome, MergeResult::Outcome::Merged);
    RawBook& raw = book.raw;
    // The merged contact goes up over its card, with that card's ETag; the
    // other's card is left paired to a contact that is gone: a deletion.
    QCOMPARE(raw.scalar("SELECT Agreed || ETag FROM SyncItems WHERE ContactId = 1"), QStringLiteral("0\"etag-1\""));
    QCOMPARE(raw.scalar("SELECT Agreed || ETag FROM SyncItems WHERE ContactId = 2"), QStringLiteral("1\"etag-2\""));
    QCOMPARE(raw.scalar("SELECT ETag FROM MergeUnsent WHERE Id = 1"), QStringLiteral("\"etag-1\""));
    QCOMPARE(raw.scalar("SELECT Card FROM MergeUnsent WHERE Id = 1"), cardBefore);
}

void TestBookMerge::exportWritesTheMergedCard()
{
    TwoJoses book;
    QCOMPARE(book.merge().outcome, MergeResult::Outcome::Merged);
    ContactStore store(book.book.path);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(exportBook(store, ExportFormat::VCard3, buffer).written, 1);
    const QByteArray exported = buffer.data();
    QCOMPARE(exported.count("BEGIN:VCARD"), 1);
    for (const char* value : {"+34 600 111 222", "600111222", "jose@example.com", "pepe@work.example.com",
                              "BDAY:1975-11-02", "PHOTO", "NOTE:Work contact", "UID:jose-phone"})
        QVERIFY2(exported.contains(value), value);
    QVERIFY(!exported.contains("NOTE:Work contact\\n"));
}

QTEST_GUILESS_MAIN(TestBookMerge)
#include "tst_bookmerge.moc"
