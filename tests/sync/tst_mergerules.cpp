// The merge rules of a sync, without a server: every way the three versions
// of a contact (as last agreed, in the book, on the server) can meet, and
// what becomes of the contact, its pairing and the summary.

#include "sync/mergerules.h"

#include <QTest>

using namespace ferncard;
using namespace ferncard::sync;

namespace {

using Book = MergePlan::Book;
using Pairing = MergePlan::Pairing;
using Report = MergePlan::Report;

// "Fname|Lname|Phone|Fax|Address|Email" (later fields may be left out); "-"
// for a version that is not there.
std::optional<ContactRecord> version(const QString& text)
{
    if (text == QLatin1String("-"))
        return std::nullopt;
    const QStringList f = text.split(QLatin1Char('|'));
    return ContactRecord{f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5)};
}

} // namespace

class TestMergeRules : public QObject
{
    Q_OBJECT

private slots:
    void plans_data();
    void plans();
};

void TestMergeRules::plans_data()
{
    QTest::addColumn<bool>("paired");
    QTest::addColumn<QString>("agreed");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("server");
    QTest::addColumn<Book>("book");
    QTest::addColumn<QString>("record"); // for Write and Add
    QTest::addColumn<bool>("serverCopy");
    QTest::addColumn<Pairing>("pairing");
    QTest::addColumn<Report>("report");

    const QString ana = QStringLiteral("Ana|Ruiz|600");
    const QString anaHere = QStringLiteral("Ana|Ruiz|611");      // changed in the book
    const QString anaThere = QStringLiteral("Ana|Ruiz|600|900"); // changed on the server
    const QString none = QStringLiteral("-");

    // Paired and agreed on.
    QTest::newRow("unchanged on both sides")
        << true << ana << ana << ana << Book::Keep << "" << false << Pairing::Agree << Report::None;
    QTest::newRow("changed on the server: taken here")
        << true << ana << ana << anaThere << Book::Write << anaThere << false << Pairing::Agree << Report::None;
    QTest::newRow("changed here, the card as agreed: the change goes on top of it")
        << true << ana << anaHere << ana << Book::Keep << "" << false << Pairing::Agree << Report::None;
    QTest::newRow("the same change on both sides")
        << true << ana << anaHere << anaHere << Book::Keep << "" << false << Pairing::Agree << Report::None;
    QTest::newRow("changed on both sides: both versions kept")
        << true << ana << anaHere << anaThere << Book::Keep << "" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("deleted on the server, unchanged here: deleted here")
        << true << ana << ana << none << Book::Remove << "" << false << Pairing::Drop << Report::None;
    QTest::newRow("deleted on the server, changed here: the change wins")
        << true << ana << anaHere << none << Book::Keep << "" << false << Pairing::Drop << Report::ChangeWon;
    QTest::newRow("deleted on both sides")
        << true << ana << none << none << Book::Keep << "" << false << Pairing::Drop << Report::None;
    QTest::newRow("deleted here, unchanged there: the deletion goes up")
        << true << ana << none << ana << Book::Keep << "" << false << Pairing::AwaitDeletion << Report::None;
    QTest::newRow("deleted here, changed there: the change wins")
        << true << ana << none << anaThere << Book::Add << anaThere << false << Pairing::Agree << Report::ChangeWon;

    // Paired, never agreed on: a card sent whose answer has not come back.
    QTest::newRow("sent, the server holds it as sent")
        << true << none << anaHere << anaHere << Book::Keep << "" << false << Pairing::Agree << Report::None;
    QTest::newRow("sent, the server holds another version: both kept")
        << true << none << anaHere << anaThere << Book::Keep << "" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("sent, then deleted on the server: sent again")
        << true << none << anaHere << none << Book::Keep << "" << false << Pairing::Drop << Report::None;
    QTest::newRow("sent, then deleted here: the server's version comes back")
        << true << none << none << anaThere << Book::Add << anaThere << false << Pairing::Agree << Report::ChangeWon;

    // Not paired yet.
    QTest::newRow("a card new to the book: added")
        << false << none << none << ana << Book::Add << ana << false << Pairing::Agree << Report::None;
    QTest::newRow("contact and card met first with the same values: paired")
        << false << none << ana << ana << Book::Keep << "" << false << Pairing::Agree << Report::None;
    QTest::newRow("contact and card met first with other values: both kept")
        << false << none << anaHere << anaThere << Book::Keep << "" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("a contact new to the server: goes up as a new card")
        << false << none << ana << none << Book::Keep << "" << false << Pairing::Drop << Report::None;
}

void TestMergeRules::plans()
{
    QFETCH(bool, paired);
    QFETCH(QString, agreed);
    QFETCH(QString, local);
    QFETCH(QString, server);
    QFETCH(Book, book);
    QFETCH(QString, record);
    QFETCH(bool, serverCopy);
    QFETCH(Pairing, pairing);
    QFETCH(Report, report);

    const MergePlan plan = planMerge({paired, version(agreed), version(local), version(server)});
    QCOMPARE(plan.book, book);
    QCOMPARE(plan.record, record.isEmpty() ? ContactRecord{} : *version(record));
    QCOMPARE(plan.keepServerCopy, serverCopy);
    QCOMPARE(plan.pairing, pairing);
    QCOMPARE(plan.report, report);
}

QTEST_GUILESS_MAIN(TestMergeRules)
#include "tst_mergerules.moc"
