// A merge reaching the server, against Radicale and against Xandikos: the
// merged card goes up over its card and the others' cards are deleted, each
// with the ETag last seen; a merge that changes none of the six values still
// sends its card; a card changed on the server meanwhile is a conflict that
// keeps both versions, losing nothing. And the whole tidy-up from a terminal:
// the same people imported from a vCard and a CSV file, synchronized, merged
// with `fernbook merge` and synchronized again are on the server once each,
// with every value of both files.

#include "syncfixture.h"

#include "contacts/duplicatefinder.h"
#include "exchange/bookexchange.h"
#include "exchange/bookmerge.h"

#include <QProcess>
#include <QTest>

using namespace ferncard;
using namespace ferncard::sync;

namespace {

// Merges `ids` with the choices a merge makes first, as `fernbook merge` does.
exchange::MergeResult merge(const SyncBook& book, const std::vector<std::int32_t>& ids)
{
    ContactStore store(book.book.path);
    const std::optional<exchange::MergeCandidates> contacts = exchange::readForMerge(store, ids);
    return exchange::mergeInBook(store, ids, exchange::defaultChoices(contacts->records()), English);
}

// The file name of the card on the server whose text holds `text`.
QString cardHolding(const SyncCollection& collection, const QByteArray& text)
{
    const QMap<QString, QByteArray> cards = collection.cards();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it)
        if (it.value().contains(text))
            return it.key();
    return {};
}

QByteArray allCards(const SyncCollection& collection)
{
    QByteArray all;
    for (const QByteArray& card : collection.cards())
        all += card;
    return all;
}

} // namespace

class TestSyncMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();

    void mergeReachesTheServer();
    void mergeOfPropertiesOnlyIsSent();
    void mergedCardChangedOnTheServer();
    void mergedAwayCardChangedOnTheServer();
    void importedTwiceSynchronizedOnce();

private:
    ServerPair m_servers;
};

void TestSyncMerge::initTestCase_data()
{
    ServerPair::addRows();
}

void TestSyncMerge::initTestCase()
{
    QVERIFY2(m_servers.start(), qPrintable(m_servers.error()));
}

void TestSyncMerge::cleanupTestCase()
{
    m_servers.stop();
}

void TestSyncMerge::mergeReachesTheServer()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz", "600 111 222"));
    const qint64 copy = book.add(person("ANA", "RUIZ", "+34 600 111 222", "ana@example.com"));
    book.add(person("Bo", "Lind"));
    SyncCollection collection(m_servers.current());
    QVERIFY(synchronize(book, collection).agreed());
    QCOMPARE(collection.cards().size(), 3);

    QCOMPARE(merge(book, {std::int32_t(ana), std::int32_t(copy)}).outcome, exchange::MergeResult::Outcome::Merged);
    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.changedThere, 1);
    QCOMPARE(summary.deletedThere, 1);
    QCOMPARE(summary.addedThere + summary.addedHere + summary.changedHere + summary.deletedHere, 0);
    QVERIFY(summary.conflicts.isEmpty());
    QCOMPARE(collection.cards().size(), 2);
    QCOMPARE(collection.rows(), book.rows());
    QVERIFY2(book.rows().contains("Ana|Ruiz|+34 600 111 222||Phone: 600 111 222|ana@example.com"),
             qPrintable(book.rows().join(" / ")));
    // The next sync has nothing to do.
    const SyncSummary next = synchronize(book, collection);
    QVERIFY(next.agreed());
    QVERIFY(!next.bookChanged());
    QCOMPARE(next.changedThere + next.deletedThere + next.addedThere, 0);
}

void TestSyncMerge::mergeOfPropertiesOnlyIsSent()
{
    SyncCollection collection(m_servers.current());
    collection.put("a.vcf", otherClientCard("a", "Ana", "Ruiz", "TEL:600 111 222\r\n"));
    collection.put("b.vcf", otherClientCard("b", "Ana", "Ruiz",
                                            "TEL:600 111 222\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
                                            "X-SOCIALPROFILE:https://example.com/ana\r\n"));
    SyncBook book;
    QVERIFY(synchronize(book, collection).agreed());
    QCOMPARE(book.rows().size(), 2);
    const qint64 first = book.idOf("Ana");

    // The six values stay as they were; only the card gains the photo.
    const exchange::MergeResult result = merge(book, {std::int32_t(first), std::int32_t(first + 1)});
    QCOMPARE(result.record, person("Ana", "Ruiz", "600 111 222"));
    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.changedThere, 1);
    QCOMPARE(summary.deletedThere, 1);
    const QMap<QString, QByteArray> cards = collection.cards();
    QCOMPARE(cards.size(), 1);
    const QByteArray merged = cards.first();
    QVERIFY2(merged.contains("PHOTO") && merged.contains("X-SOCIALPROFILE:https://example.com/ana"),
             merged.constData());
    QVERIFY(merged.contains("UID:" + QByteArray(book.raw.scalar("SELECT Uid FROM Cards").toUtf8())));
}

// Changed on the server before the merge reached it: both versions stay on
// both sides, and the merged card goes up whole: the other contact's number
// a property (not text of the note), its photo still there.
void TestSyncMerge::mergedCardChangedOnTheServer()
{
    SyncCollection collection(m_servers.current());
    collection.put("phone.vcf", otherClientCard("phone-ana", "Ana", "Ruiz",
                                                "TEL;TYPE=CELL:555 0101\r\nEMAIL:ana@example.com\r\n"
                                                "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"));
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz", "600 111 222"));
    QVERIFY(synchronize(book, collection).agreed());
    const QString anaCard = cardHolding(collection, "600 111 222");

    // The phone's card came down as the next contact.
    QCOMPARE(merge(book, {std::int32_t(ana), std::int32_t(ana + 1)}).outcome, exchange::MergeResult::Outcome::Merged);
    collection.rewrite(anaCard, "Ana", "Ruiz", "TEL:600 111 222\r\nBDAY:1980-05-17\r\n");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.conflicts, QStringList{"Ana Ruiz"});
    const QStringList expected{"Ana|Ruiz|600 111 222||Birthday: 1980-05-17|",
                               "Ana|Ruiz|600 111 222||Phone (mobile): 555 0101|ana@example.com"};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
    const QByteArray merged = collection.cards().value(anaCard);
    QVERIFY2(merged.contains("TEL;TYPE=CELL:555 0101") && merged.contains("PHOTO"), merged.constData());
    QVERIFY2(!merged.contains("NOTE"), merged.constData());
    // Nothing is left to do, and nothing doubles on the next sync.
    const SyncSummary next = synchronize(book, collection);
    QVERIFY(next.agreed());
    QVERIFY(next.conflicts.isEmpty());
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
}

// Changed on the server before its deletion reached it: the change wins, as
// for any deletion, and the card comes back as a contact.
void TestSyncMerge::mergedAwayCardChangedOnTheServer()
{
    SyncBook book;
    const qint64 ana = book.add(person("Ana", "Ruiz", "600 111 222"));
    const qint64 copy = book.add(person("Ana", "Ruiz", "", "ana@example.com"));
    SyncCollection collection(m_servers.current());
    QVERIFY(synchronize(book, collection).agreed());
    const QString copyCard = cardHolding(collection, "ana@example.com");

    QCOMPARE(merge(book, {std::int32_t(ana), std::int32_t(copy)}).outcome, exchange::MergeResult::Outcome::Merged);
    collection.rewrite(copyCard, "Ana", "Ruiz", "EMAIL:ana@example.org\r\n");

    const SyncSummary summary = synchronize(book, collection);
    QVERIFY(summary.agreed());
    QCOMPARE(summary.editWon, QStringList{"Ana Ruiz"});
    const QStringList expected{"Ana|Ruiz|600 111 222|||ana@example.com", "Ana|Ruiz||||ana@example.org"};
    QCOMPARE(book.rows(), expected);
    QCOMPARE(collection.rows(), expected);
    QVERIFY(synchronize(book, collection).agreed());
    QCOMPARE(collection.rows(), expected);
}

void TestSyncMerge::importedTwiceSynchronizedOnce()
{
    const QByteArray phone =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-jose\r\nFN:José Muñoz\r\nN:Muñoz;José;;;\r\n"
        "item1.TEL;type=CELL:+34 600 111 222\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\nEMAIL:jose@example.com\r\n"
        "ADR;TYPE=HOME:;;Calle Uno 1;Madrid;;28001;España\r\nBDAY:1975-11-02\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-ana\r\nFN:Ana Ruiz\r\nN:Ruiz;Ana;;;\r\nTEL;TYPE=HOME:+34 91 000 00 "
        "01\r\nORG:Acme\r\nEND:VCARD\r\n";
    const QByteArray outlook = "First Name,Last Name,Mobile Phone,Business Fax,E-mail Address,Notes\n"
                               "Jose,MUÑOZ,600111222,,pepe@work.example.com,Work contact\n"
                               "Ana,Ruiz,,+34 91 555 12 34,ana.ruiz@example.es,\n"
                               "Luis,Paz,800 900 100,,,\n";
    SyncBook book;
    const QString phoneFile = book.book.dir.filePath("phone.vcf");
    const QString outlookFile = book.book.dir.filePath("outlook.csv");
    for (const auto& [path, bytes] : {std::pair{phoneFile, phone}, std::pair{outlookFile, outlook}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    SyncCollection collection(m_servers.current());
    const auto fernbook = [&](const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), book.book.dir.filePath("config"));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("FERNBOOK"), arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(120000);
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    };
    const QStringList syncArguments{"sync",   book.book.path,           "--url",           collection.url.toString(),
                                    "--user", collection.server.user(), "--password-stdin"};
    const QByteArray password = collection.server.password().toUtf8() + '\n';
    QCOMPARE(fernbook({"import", book.book.path, phoneFile, outlookFile}).first, 0);
    QCOMPARE(fernbook(syncArguments, password).first, 0);
    QCOMPARE(collection.cards().size(), 5);

    const auto [listed, groups] = fernbook({"duplicates", book.book.path});
    QCOMPARE(listed, 0);
    for (const QString& group : groups.split(QStringLiteral("\n\n"))) {
        QStringList ids;
        for (const QString& line : group.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids << line.section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(fernbook(QStringList{"merge", book.book.path} + ids).first, 0);
    }
    QCOMPARE(fernbook(syncArguments, password).first, 0);

    // Each person once on the server, with every value of both files.
    QCOMPARE(collection.cards().size(), 3);
    QCOMPARE(collection.rows(), book.rows());
    const QByteArray cards = allCards(collection);
    for (const char* value :
         {"+34 600 111 222", "600111222", "jose@example.com", "pepe@work.example.com", "Work contact", "Calle Uno 1",
          "1975-11-02", "PHOTO", "+34 91 000 00 01", "+34 91 555 12 34", "ana.ruiz@example.es", "Acme", "800 900 100"})
        QVERIFY2(cards.contains(value), value);
    // Nothing is left to do.
    QCOMPARE(fernbook(syncArguments, password).first, 0);
    QCOMPARE(collection.cards().size(), 3);
}

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
