// Two copies of the program on one book. When one copy removes a contact the
// other still lists, the other's choose, save and delete must each tell the
// user the contact is gone, refresh the list, change no other row and lose
// nothing typed. A copy that meets the book locked by another writer must say
// so, keep what was typed, and succeed once the lock is gone; while it waits
// for the lock it shows that it is busy, and any message comes after.

#include "harness.h"

#include "contacts/contactstore.h"
#include "language/captions.h"

#include <QTest>

using namespace ferncard;

namespace {

const ContactRecord Contacts[] = {
    {QStringLiteral("Ana"),
     QStringLiteral("Ruiz"),
     QStringLiteral("555 0101"),
     {},
     QStringLiteral("Calle Mayor 12"),
     {}},
    {QStringLiteral("Beatriz"),
     QStringLiteral("Gil"),
     QStringLiteral("555 0303"),
     {},
     {},
     QStringLiteral("bea@example.es")},
    {QStringLiteral("Carla"), QStringLiteral("Díaz"), QStringLiteral("555 0505"), QStringLiteral("555 0506"),
     QStringLiteral("Plaza Nueva 1\nSevilla"), QStringLiteral("carla@example.es")},
    {QStringLiteral("John"), QStringLiteral("Smith"), QStringLiteral("(555) 010-4477"), {}, {}, {}},
    {QStringLiteral("Zoe"), QStringLiteral("Álvarez"), {}, {}, {}, {}},
};
const QString Target = QStringLiteral("Carla Díaz");
const ContactRecord Edited{QStringLiteral("Carla"),
                           QStringLiteral("Díaz Vega"),
                           QStringLiteral("555 7777"),
                           QStringLiteral("555 0506"),
                           QStringLiteral("Plaza Nueva 1\nSevilla"),
                           QStringLiteral("carla.vega@example.es")};

qint64 idOf(const std::map<qint64, ContactRecord>& rows, const QString& firstName)
{
    for (const auto& [id, row] : rows)
        if (row.Fname == firstName)
            return id;
    return -1;
}

void addContacts(const TestBook& book)
{
    RawBook raw(book.path);
    for (const ContactRecord& c : Contacts)
        raw.insert(c);
}

} // namespace

class TestTwoCopies : public QObject
{
    Q_OBJECT

private slots:
    void staleContact_data();
    void staleContact();
    void lockedBook_data();
    void lockedBook();
    void cleanupTestCase();

private:
    int m_staleTried = 0;
    int m_staleClean = 0;
    int m_lockedTried = 0;
    int m_lockedClean = 0;
};

void TestTwoCopies::staleContact_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("language");
    QTest::newRow("choosing a contact the other copy deleted") << QStringLiteral("choose") << 1;
    QTest::newRow("saving an edit of a contact the other copy deleted") << QStringLiteral("save") << 2;
    QTest::newRow("deleting a contact the other copy deleted") << QStringLiteral("delete") << 1;
}

void TestTwoCopies::staleContact()
{
    QFETCH(QString, action);
    QFETCH(int, language);
    ++m_staleTried;
    const auto code = LanguageCode(language);

    SettingsFolder settings(SettingsFolder::storing(code));
    TestBook book;
    addContacts(book);
    MessageRecorder recorder;
    ui::MainWindow a;
    ui::MainWindow b;
    QVERIFY(a.Load(book.dir.path()));
    QVERIFY(b.Load(book.dir.path()));
    std::map<qint64, ContactRecord> rows = allRows(book.path);
    const qint64 targetId = idOf(rows, QStringLiteral("Carla"));
    const int target = int(listed(&b).indexOf(Target));
    QVERIFY(target >= 0);

    if (action != QLatin1String("choose")) {
        choose(&b, target);
        QCOMPARE(shownRecord(&b), rows[targetId]);
        if (action == QLatin1String("save")) {
            b.EditRecClick();
            typeRecord(&b, Edited);
        }
    }

    choose(&a, target);
    a.DeleteRecClick();
    QCOMPARE(recorder.messages(), QStringList{MessageText(Message::DeleteQuestion, code)});
    QVERIFY(!listed(&a).contains(Target));
    recorder.asked.clear();

    if (action == QLatin1String("choose"))
        choose(&b, target);
    else if (action == QLatin1String("save"))
        b.SaveRecClick();
    else
        b.DeleteRecClick();

    const bool deleting = action == QLatin1String("delete");
    QCOMPARE(recorder.messages().size(), deleting ? 2 : 1);
    const QString message = recorder.messages().last();
    QVERIFY2(message.contains(StoreErrorText(StoreError(StoreFailure::RecordGone, {}, book.path), code)),
             qPrintable(message));
    QVERIFY(recorder.asked.back().detail.startsWith(book.path)); // named by its full path
    if (action == QLatin1String("save"))
        QVERIFY2(message.startsWith(MessageText(Message::SaveFailed, code)), qPrintable(message));
    if (deleting)
        QVERIFY2(message.startsWith(MessageText(Message::DeleteFailed, code)), qPrintable(message));
    QCOMPARE(listed(&b), listed(&a));
    rows.erase(targetId);
    QVERIFY(allRows(book.path) == rows);

    if (action == QLatin1String("save")) {
        // What the user typed is still there and can be kept as a new contact.
        QCOMPARE(b.mode(), ui::MainWindow::Mode::AddingRecord);
        QCOMPARE(shownRecord(&b), Edited);
        recorder.asked.clear();
        b.SaveRecClick();
        QCOMPARE(recorder.messages(), QStringList());
        const std::map<qint64, ContactRecord> after = allRows(book.path);
        QCOMPARE(after.size(), rows.size() + 1);
        QCOMPARE(after.rbegin()->second, Edited);
        QVERIFY(after.rbegin()->first > targetId);
        QVERIFY(listed(&b).contains(QStringLiteral("Carla Díaz Vega")));
    } else {
        QCOMPARE(b.mode(), ui::MainWindow::Mode::Browsing);
    }
    ++m_staleClean;
}

// Another program holds a write transaction for longer than the program waits
// (its busy timeout): the save or delete is refused with a message, nothing
// is written, and the same command succeeds once the other program is done.
void TestTwoCopies::lockedBook_data()
{
    QTest::addColumn<bool>("deleting"); // else saving an edit
    QTest::addColumn<bool>("releasedMeanwhile");
    QTest::addColumn<int>("language");
    QTest::newRow("saving an edit while another program writes") << false << false << 2;
    QTest::newRow("deleting while another program writes") << true << false << 1;
    QTest::newRow("saving an edit, the lock let go while waiting") << false << true << 1;
    QTest::newRow("deleting, the lock let go while waiting") << true << true << 2;
}

void TestTwoCopies::lockedBook()
{
    QFETCH(bool, deleting);
    QFETCH(bool, releasedMeanwhile);
    QFETCH(int, language);
    ++m_lockedTried;
    const auto code = LanguageCode(language);

    SettingsFolder settings(SettingsFolder::storing(code));
    TestBook book;
    addContacts(book);
    MessageRecorder recorder;
    ui::MainWindow window;
    QVERIFY(window.Load(book.dir.path()));
    const std::map<qint64, ContactRecord> rows = allRows(book.path);
    const qint64 targetId = idOf(rows, QStringLiteral("Carla"));
    const QStringList names = listed(&window);
    choose(&window, int(names.indexOf(Target)));
    if (!deleting) {
        window.EditRecClick();
        typeRecord(&window, Edited);
    }

    {
        RawBook other(book.path);
        QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        if (releasedMeanwhile)
            recorder.whenBusy = [&other] { other.exec("ROLLBACK"); };
        deleting ? window.DeleteRecClick() : window.SaveRecClick();
        if (!releasedMeanwhile)
            QCOMPARE(other.exec("ROLLBACK"), SQLITE_OK);
    }
    recorder.whenBusy = nullptr;
    QCoreApplication::processEvents();           // back in the event loop: the busy sign goes
    std::map<qint64, ContactRecord> done = rows; // the book once the command went through
    if (deleting)
        done.erase(targetId);
    else
        done[targetId] = Edited;
    if (releasedMeanwhile) {
        QCOMPARE(recorder.timeline,
                 deleting ? (QStringList{"message", "busy", "idle"}) : (QStringList{"busy", "idle"}));
        QVERIFY(allRows(book.path) == done);
        QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
        ++m_lockedClean;
        return;
    }
    // The busy sign for the whole wait, gone before the message.
    QCOMPARE(recorder.timeline,
             deleting ? (QStringList{"message", "busy", "idle", "message"}) : (QStringList{"busy", "idle", "message"}));
    QCOMPARE(recorder.messages().size(), deleting ? 2 : 1);
    const QString message = recorder.messages().last();
    QVERIFY2(message.startsWith(MessageText(deleting ? Message::DeleteFailed : Message::SaveFailed, code)),
             qPrintable(message));
    QVERIFY2(message.contains(StoreErrorText(StoreError(StoreFailure::Busy, {}, book.path), code)),
             qPrintable(message));
    QVERIFY(allRows(book.path) == rows);
    QCOMPARE(listed(&window), names);
    if (!deleting) {
        QCOMPARE(window.mode(), ui::MainWindow::Mode::EditingRecord);
        QCOMPARE(shownRecord(&window), Edited);
    }

    recorder.asked.clear();
    deleting ? window.DeleteRecClick() : window.SaveRecClick();
    QCOMPARE(recorder.messages().size(), deleting ? 1 : 0); // only the delete question
    QVERIFY(allRows(book.path) == done);
    QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
    ++m_lockedClean;
}

void TestTwoCopies::cleanupTestCase()
{
    qInfo("actions on a contact another copy deleted: %d, told with the book's path, list refreshed, "
          "no other row changed: %d",
          m_staleTried, m_staleClean);
    qInfo("saves and deletes against a locked book: %d, a busy cursor while waiting; past the wait told, nothing "
          "written, done after the lock; the lock let go during the wait, done at once: %d",
          m_lockedTried, m_lockedClean);
}

QTEST_MAIN(TestTwoCopies)
#include "tst_reliability_twocopies.moc"
