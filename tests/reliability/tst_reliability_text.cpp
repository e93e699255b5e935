// Awkward text through the window: whatever a user can paste or type into the
// six fields is saved exactly as the fields hold it, listed exactly, and shown
// back exactly when chosen. The single-line fields keep at most their maximum
// length (20, 20, 16, 16 and 50 characters), as typing into them does.

#include "harness.h"

#include <QRadioButton>
#include <QTest>

using namespace ferncard;

Q_DECLARE_METATYPE(ferncard::ContactRecord)

namespace {

ContactRecord record(const char* first, const char* last, const char* phone, const char* fax, const char* address,
                     const char* email)
{
    return {QString::fromUtf8(first), QString::fromUtf8(last),    QString::fromUtf8(phone),
            QString::fromUtf8(fax),   QString::fromUtf8(address), QString::fromUtf8(email)};
}

QString megabyteOfAddress()
{
    QString text;
    text.reserve(1 << 20);
    for (int line = 0; text.size() < (1 << 20); ++line)
        text +=
            QStringLiteral("Calle %1, piso 3º, puerta ñ — “notes” %2\n").arg(line).arg(QString(20, QLatin1Char('x')));
    text.truncate(1 << 20);
    return text;
}

} // namespace

class TestAwkwardText : public QObject
{
    Q_OBJECT

private slots:
    void savedExactly_data();
    void savedExactly();
    void cleanupTestCase();

private:
    int m_tried = 0;
    int m_exact = 0;
};

void TestAwkwardText::savedExactly_data()
{
    QTest::addColumn<ContactRecord>("typed");
    QTest::addColumn<ContactRecord>("kept"); // what the fields hold, so what must be stored

    // Each kind of awkward text, stored byte for byte, is the directory's
    // test; here the window must pass them all through unchanged at once.
    const ContactRecord awkward =
        record("Jose\u0301 O'Brien", "x' OR '1'='1", "٠١٢٣٤٥ 📞", "%1 %2 \\n",
               "Robert'); DROP TABLE Data;--\nשלום مرحبا\n👩‍👩‍👧 \"Zoe\u0308\" 100% \\ C:\\Users",
               "josé.muñoz@correo.es");
    QTest::newRow("every kind of awkward text at once") << awkward << awkward;
    const ContactRecord blanks = record(" Eva ", "  Gil", "   ", "", "\n\nline\n\n", " e@x.es ");
    QTest::newRow("blanks and line breaks") << blanks << blanks;
    ContactRecord big = record("Mega", "Byte", "", "", "", "");
    big.Address = megabyteOfAddress();
    QTest::newRow("a megabyte of address") << big << big;

    const QString twenty = QStringLiteral("ABCDEFGHIJKLMNÑOPQRS");
    const QString sixteen = QStringLiteral("+34 (91) 555-019");
    const QString fifty = QStringLiteral("a.very.long.mailbox.name.ñ@subs.domain.example.com");
    const ContactRecord longest{twenty, twenty.toLower(), sixteen, sixteen, QStringLiteral("x"), fifty};
    QTest::newRow("the longest texts the fields hold") << longest << longest;
    const ContactRecord tooLong{twenty + QStringLiteral("TUVWX"),
                                twenty.toLower() + QStringLiteral("tuvwx"),
                                sixteen + QStringLiteral("9 ext 12"),
                                sixteen + QStringLiteral("0"),
                                QStringLiteral("x"),
                                fifty + QStringLiteral(".es")};
    QTest::newRow("texts longer than the fields hold") << tooLong << longest;

    // A character made of two UTF-16 units that does not fit whole must be
    // refused whole, as any other character past the limit is.
    const QString nineteen = QStringLiteral("Ana María de la Paz").left(19);
    const ContactRecord splitEmoji{nineteen + QStringLiteral("😀"), QStringLiteral("Ruiz"), {}, {}, {}, {}};
    const ContactRecord splitKept{nineteen, QStringLiteral("Ruiz"), {}, {}, {}, {}};
    QTest::newRow("an emoji that does not fit whole") << splitEmoji << splitKept;
}

void TestAwkwardText::savedExactly()
{
    QFETCH(ContactRecord, typed);
    QFETCH(ContactRecord, kept);
    ++m_tried;

    SettingsFolder settings;
    TestBook book;
    {
        RawBook raw(book.path);
        raw.insert(contact(QStringLiteral("Ana"), QStringLiteral("Ruiz"), QStringLiteral("555 0101")));
        raw.insert(contact(QStringLiteral("John"), QStringLiteral("Smith"), QStringLiteral("555 0202")));
    }
    const std::map<qint64, ContactRecord> before = allRows(book.path);
    MessageRecorder recorder;
    ui::MainWindow window;
    QVERIFY(window.Load(book.dir.path()));

    window.NewRecClick();
    typeRecord(&window, typed);
    QCOMPARE(shownRecord(&window), kept);
    window.SaveRecClick();
    QCOMPARE(recorder.messages(), QStringList());
    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);

    std::map<qint64, ContactRecord> after = allRows(book.path);
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.rbegin()->second, kept);
    after.erase(std::prev(after.end()));
    QVERIFY(after == before);

    const QString byFirst = kept.Fname + QLatin1Char(' ') + kept.Lname;
    QCOMPARE(listed(&window).count(byFirst), 1);
    choose(&window, int(listed(&window).indexOf(byFirst)));
    QCOMPARE(shownRecord(&window), kept);

    named<QRadioButton>(&window, "Option2")->click();
    const QString byLast = kept.Lname + QStringLiteral(", ") + kept.Fname;
    QCOMPARE(listed(&window).count(byLast), 1);
    choose(&window, int(listed(&window).indexOf(byLast)));
    QCOMPARE(shownRecord(&window), kept);
    QCOMPARE(recorder.messages(), QStringList());
    ++m_exact;
}

void TestAwkwardText::cleanupTestCase()
{
    qInfo("awkward texts tried: %d, stored, listed and shown back exactly: %d", m_tried, m_exact);
}

QTEST_MAIN(TestAwkwardText)
#include "tst_reliability_text.moc"
