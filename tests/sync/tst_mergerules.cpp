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
    QTest::newRow("changed on both sides: both kept, the book's with the server's changes")
        << true << ana << anaHere << anaThere << Book::Write << "Ana|Ruiz|611|900" << true << Pairing::Agree
        << Report::Conflict;
    QTest::newRow("the same field changed on both sides: the book's value stands")
        << true << ana << anaHere << "Ana|Ruiz|622" << Book::Keep << "" << true << Pairing::Agree << Report::Conflict;
    // The book's copy of a conflict is the server's version with the book's
    // changes on top; Address & Notes line by line.
    QTest::newRow("phone changed here, birthday there: the book's copy keeps the server's birthday")
        << true << "Ana|Ruiz|600||Birthday: 1975-11-01"
        << "Ana|Ruiz|611||Birthday: 1975-11-01"
        << "Ana|Ruiz|600||Birthday: 1975-11-02" << Book::Write << "Ana|Ruiz|611||Birthday: 1975-11-02" << true
        << Pairing::Agree << Report::Conflict;
    QTest::newRow("box: other lines changed on each side, both kept")
        << true << "Ana|Ruiz|||Calle Uno 1\nBirthday: 1975-11-01\nCall after five"
        << "Ana|Ruiz|||Calle Uno 11\nBirthday: 1975-11-01\nCall after five"
        << "Ana|Ruiz|||Calle Uno 1\nBirthday: 1975-11-02\nCall after five" << Book::Write
        << "Ana|Ruiz|||Calle Uno 11\nBirthday: 1975-11-02\nCall after five" << true << Pairing::Agree
        << Report::Conflict;
    QTest::newRow("box: a line removed here, another changed there")
        << true << "Ana|Ruiz|||a\nb\nc"
        << "Ana|Ruiz|||a\nc"
        << "Ana|Ruiz|||a\nb\nC" << Book::Write << "Ana|Ruiz|||a\nC" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("box: lines added at the end on both sides, the server's first")
        << true << "Ana|Ruiz|||Calle Uno 1"
        << "Ana|Ruiz|||Calle Uno 1\nmine"
        << "Ana|Ruiz|||Calle Uno 1\ntheirs" << Book::Write << "Ana|Ruiz|||Calle Uno 1\ntheirs\nmine" << true
        << Pairing::Agree << Report::Conflict;
    QTest::newRow("box: the same line changed on both sides, the book's stands")
        << true << "Ana|Ruiz|600||Calle Uno 1\nx"
        << "Ana|Ruiz|600||Calle Uno 11\nx"
        << "Ana|Ruiz|622||Calle Uno 12\nx" << Book::Write << "Ana|Ruiz|622||Calle Uno 11\nx" << true << Pairing::Agree
        << Report::Conflict;
    QTest::newRow("box: the first line removed there, a line added at the end here")
        << true << "Ana|Ruiz|||a\nb\nc"
        << "Ana|Ruiz|||a\nb\nc\nd"
        << "Ana|Ruiz|600||b\nc" << Book::Write << "Ana|Ruiz|600||b\nc\nd" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("box: emptied there, a line added at the end here")
        << true << "Ana|Ruiz|||a\nb"
        << "Ana|Ruiz|||a\nb\nc"
        << "Ana|Ruiz|600" << Book::Write << "Ana|Ruiz|600||c" << true << Pairing::Agree << Report::Conflict;
    QTest::newRow("box: a line added here inside lines changed there, the book's stand")
        << true << "Ana|Ruiz|||a\nb\nc"
        << "Ana|Ruiz|||a\nb\nnew\nc"
        << "Ana|Ruiz|600||a\nB\nC" << Book::Write << "Ana|Ruiz|600||a\nb\nnew\nc" << true << Pairing::Agree
        << Report::Conflict;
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
