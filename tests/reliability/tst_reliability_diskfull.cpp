// A save or a delete that the disk refuses: the user is told in their
// language, what was typed stays on screen, the book stays sound with what it
// held before, and the same command succeeds once the cause is gone. Tried
// without privileges in two ways:
// - a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored, so writes past it
//   fail with EFBIG as on a full disk), in a child process;
// - an SQLite VFS over the system's that fails the n-th write or sync of the
//   command, for every n the command reaches: each point of the journal and
//   the book being written and synced.

#include "failingvfs.h"
#include "harness.h"

#include "contacts/databasepath.h"

#include <QDataStream>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace ferncard;

namespace {

// Kept small because failingWrite copies this book and opens a window on it once for every point
// of failure it tries.
constexpr int Contacts = 30;

// The texts typed for New and Edit: non-ASCII letters, a two-line address and an empty Fax, so a
// refused save must keep all of them on screen.
const ContactRecord Typed{QStringLiteral("Marta"),
                          QStringLiteral("Peña"),
                          QStringLiteral("555 0404"),
                          {},
                          QStringLiteral("Calle Luna 3\nMadrid"),
                          QStringLiteral("marta@example.es")};

// An address long enough that saving it makes the book grow.
ContactRecord growing(const ContactRecord& record)
{
    ContactRecord big = record;
    // The phrase is 22 characters, so the address becomes 264,000 characters. That is enough that
    // a save cannot fit under a limit set to the book's present size.
    big.Address = QStringLiteral("Calle Luna 3, Madrid. ").repeated(12000);
    return big;
}

// Delete goes through DeleteRecClick; New and Edit both end in SaveRecClick.
enum class Action { New, Edit, Delete };

// Everything before the command that may fail: New or Edit with the texts
// typed, or the first contact chosen.
void prepare(ui::MainWindow& window, Action action, const ContactRecord& typed)
{
    // New opens an empty form and types. Edit and Delete first choose the top contact of the list,
    // and only Edit types over it. All of this runs before the limit or the failing call is armed,
    // so only the command's own writes can fail.
    if (action == Action::New) {
        window.NewRecClick();
        typeRecord(&window, typed);
    } else {
        choose(&window, 0);
        if (action == Action::Edit) {
            window.EditRecClick();
            typeRecord(&window, typed);
        }
    }
}

void run(ui::MainWindow& window, Action action)
{
    // The same call is used for the refused attempt and for the retry, so the retry reuses the
    // window state the failure left behind.
    action == Action::Delete ? window.DeleteRecClick() : window.SaveRecClick();
}

// The rows the book holds once the command has succeeded.
std::map<qint64, ContactRecord> afterSuccess(std::map<qint64, ContactRecord> rows, Action action,
                                             const ContactRecord& typed, qint64 firstListedId)
{
    // rows is taken by value, so the caller's copy stays as it was. New leaves rows untouched
    // because the new Id is not known here. Callers therefore accept New through "|| action ==
    // Action::New" and check its row count and last row separately.
    if (action == Action::Delete)
        rows.erase(firstListedId);
    else if (action == Action::Edit)
        rows[firstListedId] = typed;
    return rows;
}

qint64 firstListedId(const QString& bookPath)
{
    // Sorts by first name, then last name, with the ferncard_es collation and Id as the last
    // tie-breaker. This gives the contact at the top of the first-name list, which prepare chooses
    // for Edit and Delete.
    return RawBook(bookPath)
        .scalar("SELECT Id FROM Data ORDER BY Fname COLLATE ferncard_es, Lname COLLATE "
                "ferncard_es, Id LIMIT 1")
        .toLongLong();
}

QString refusal(Action action, StoreFailure failure, const QString& bookPath, LanguageCode code)
{
    // Built from the same message functions the program uses, in the row's language, so a
    // comparison with the last recorded message must match exactly. For example, a refused delete
    // gives the DeleteFailed text, a blank line, then the disk-full text for bookPath.
    return MessageText(action == Action::Delete ? Message::DeleteFailed : Message::SaveFailed, code)
           + QStringLiteral("\n\n") + StoreErrorText(StoreError(failure, {}, bookPath), code);
}

// What the child under a file size limit saw.
struct LimitReport {
    // The child fills this and returns it as bytes; only this report reaches the test process,
    // while the lowered limit stays in the child.
    QStringList firstMessages;
    // -1 means the mode was never recorded, which no mode value matches.
    int firstMode = -1;
    ContactRecord firstShown;
    bool firstUnchanged = false;
    bool firstSound = false;
    QStringList secondMessages;
    int secondMode = -1;
};

// The field order must be the same in << and >>. A field added to one operator must be added to
// the other, or every later field is read wrong.
QDataStream& operator<<(QDataStream& out, const ContactRecord& r)
{
    return out << r.Fname << r.Lname << r.Phone << r.Fax << r.Address << r.Email;
}

QDataStream& operator>>(QDataStream& in, ContactRecord& r)
{
    return in >> r.Fname >> r.Lname >> r.Phone >> r.Fax >> r.Address >> r.Email;
}

// The order here must match operator>> below field by field.
QDataStream& operator<<(QDataStream& out, const LimitReport& r)
{
    return out << r.firstMessages << r.firstMode << r.firstShown << r.firstUnchanged << r.firstSound << r.secondMessages
               << r.secondMode;
}

QDataStream& operator>>(QDataStream& in, LimitReport& r)
{
    return in >> r.firstMessages >> r.firstMode >> r.firstShown >> r.firstUnchanged >> r.firstSound >> r.secondMessages
           >> r.secondMode;
}

} // namespace

// These let QTest::addColumn and QFETCH carry Action and FailingVfs::Call values.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(FailingVfs::Call)

class TestDiskFull : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void failingWrite_data();
    void failingWrite();
    void cleanupTestCase();

private:
    // Filled once in initTestCase; each row copies it, so every run starts from the same 30
    // contacts.
    TestBook m_template;
    int m_limitTried = 0;
    int m_limitClean = 0;
    int m_failuresTried = 0;
    int m_failuresClean = 0;
};

// Runs once before any row.
void TestDiskFull::initTestCase()
{
    addSampleContacts(m_template.path, Contacts);
}

void TestDiskFull::fileSizeLimit_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("language");
    QTest::newRow("saving a new contact that grows the book past the limit") << Action::New << 1;
    QTest::newRow("saving an edit that grows the book past the limit") << Action::Edit << 2;
    QTest::newRow("deleting with no room for the journal") << Action::Delete << 2;
}

// For Delete the limit is 1024 bytes, so the journal cannot be written. For saves it is the book's
// present size, so the book cannot grow.
void TestDiskFull::fileSizeLimit()
{
    QFETCH(Action, action);
    QFETCH(int, language);
    ++m_limitTried;
    const auto code = LanguageCode(language);
    SettingsFolder settings(SettingsFolder::storing(code));
    QTemporaryDir folder;
    const QString bookPath = DatabasePath(folder.path());
    QVERIFY(QFile::copy(m_template.path, bookPath));
    const std::map<qint64, ContactRecord> before = allRows(bookPath);
    // Taken before the command changes anything, so afterSuccess knows which row Edit or Delete
    // touches.
    const qint64 firstId = firstListedId(bookPath);
    const ContactRecord typed = growing(Typed);
    // A journal needs a page or more; the book itself just its present size.
    const rlim_t limit = action == Action::Delete ? 1024 : rlim_t(QFileInfo(bookPath).size());

    int status = 0;
    const std::optional<QByteArray> bytes = runInChild(
        [&] {
            LimitReport report;
            // Without this, a write past the limit sends SIGXFSZ and kills the child. Ignored, the
            // write instead fails with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit original{};
            // Kept so the limit can be raised again later in this same process.
            getrlimit(RLIMIT_FSIZE, &original);
            rlimit lowered = original;
            lowered.rlim_cur = limit;
            // The exit statuses tell the setup steps apart: 77 means lowering the limit failed, 78
            // means the book did not open.
            if (setrlimit(RLIMIT_FSIZE, &lowered) != 0)
                _exit(77);
            MessageRecorder recorder;
            ui::MainWindow window;
            if (!window.Load(folder.path()))
                _exit(78);
            prepare(window, action, typed);
            run(window, action);
            report.firstMessages = recorder.messages();
            report.firstMode = int(window.mode());
            report.firstShown = shownRecord(&window);
            report.firstUnchanged = allRows(bookPath) == before;
            report.firstSound = bookIsSound(bookPath);

            // Restores the saved limit, so the retry has room to write.
            setrlimit(RLIMIT_FSIZE, &original); // the cause is gone
            // Cleared so secondMessages holds only what the retry shows.
            recorder.asked.clear();
            run(window, action);
            report.secondMessages = recorder.messages();
            report.secondMode = int(window.mode());
            QByteArray out;
            QDataStream stream(&out, QIODevice::WriteOnly);
            stream << report;
            return out;
        },
        &status);
    QVERIFY2(bytes, qPrintable(QStringLiteral("the child failed (status %1)").arg(status)));
    LimitReport report;
    QDataStream in(*bytes);
    in >> report;

    const QString expected = refusal(action, StoreFailure::DiskFull, bookPath, code);
    // Only the last message is compared, because a delete first asks its question and the refusal
    // comes after it.
    QVERIFY2(!report.firstMessages.isEmpty() && report.firstMessages.last() == expected,
             qPrintable(report.firstMessages.join(QStringLiteral(" | "))));
    QVERIFY(report.firstUnchanged);
    QVERIFY(report.firstSound);
    // A refused save keeps the form in adding or editing mode with the typed texts; the retry then
    // shows nothing.
    if (action != Action::Delete) {
        QCOMPARE(report.firstMode,
                 int(action == Action::New ? ui::MainWindow::Mode::AddingRecord : ui::MainWindow::Mode::EditingRecord));
        QCOMPARE(report.firstShown, typed);
        QVERIFY(report.secondMessages.isEmpty());
    } else {
        // A delete that goes through shows only the question again.
        QCOMPARE(report.secondMessages, QStringList{MessageText(Message::DeleteQuestion, code)});
    }
    QCOMPARE(report.secondMode, int(ui::MainWindow::Mode::Browsing));
    QVERIFY(bookIsSound(bookPath));
    QVERIFY(allRows(bookPath) == afterSuccess(before, action, typed, firstId) || action == Action::New);
    if (action == Action::New) {
        QCOMPARE(allRows(bookPath).size(), before.size() + 1);
        // Ids grow, so the highest key is the contact the retry added.
        QCOMPARE(allRows(bookPath).rbegin()->second, typed);
    }
    ++m_limitClean;
}

void TestDiskFull::failingWrite_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<FailingVfs::Call>("call");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("language");
    QTest::newRow("saving a new contact, a write finds the disk full")
        << Action::New << FailingVfs::Call::Write << SQLITE_FULL << 2;
    QTest::newRow("saving a new contact, a sync fails")
        << Action::New << FailingVfs::Call::Sync << SQLITE_IOERR_FSYNC << 1;
    QTest::newRow("saving an edit, a write fails")
        << Action::Edit << FailingVfs::Call::Write << SQLITE_IOERR_WRITE << 1;
    QTest::newRow("saving an edit, a sync fails") << Action::Edit << FailingVfs::Call::Sync << SQLITE_IOERR_FSYNC << 2;
    QTest::newRow("deleting, a write finds the disk full")
        << Action::Delete << FailingVfs::Call::Write << SQLITE_FULL << 1;
    QTest::newRow("deleting, a sync fails") << Action::Delete << FailingVfs::Call::Sync << SQLITE_IOERR_FSYNC << 2;
}

// For every failure point, the refused command must leave the book sound and as it was, with the
// list unchanged, and a retry must then go through.
void TestDiskFull::failingWrite()
{
    QFETCH(Action, action);
    QFETCH(FailingVfs::Call, call);
    QFETCH(int, code);
    QFETCH(int, language);
    const auto language_ = LanguageCode(language);
    // Only SQLITE_FULL counts as a full disk; both I/O error codes are reported as a disk error.
    const StoreFailure failure = code == SQLITE_FULL ? StoreFailure::DiskFull : StoreFailure::DiskError;
    FailingVfs vfs;
    SettingsFolder settings(SettingsFolder::storing(language_));
    int points = 0;
    // nth is the one write or sync, counted within the command, that fails on this pass. With nth
    // = 3 and Write, the command's first two writes succeed and the third fails. The loop ends on
    // the first nth the command never reaches.
    for (int nth = 1;; ++nth) {
        // Each pass starts from a fresh copy and a new window, so an earlier refused command
        // cannot affect this one.
        QTemporaryDir folder;
        const QString bookPath = DatabasePath(folder.path());
        QVERIFY(QFile::copy(m_template.path, bookPath));
        const std::map<qint64, ContactRecord> before = allRows(bookPath);
        const qint64 firstId = firstListedId(bookPath);
        MessageRecorder recorder;
        ui::MainWindow window;
        QVERIFY(window.Load(folder.path()));
        const QStringList names = listed(&window);
        prepare(window, action, Typed);

        // Armed only around run, so the calls made by Load and prepare are not counted.
        vfs.arm(call, nth, code);
        run(window, action);
        vfs.disarm();
        if (!vfs.failed()) {
            // The command needs fewer such calls: every one has been tried.
            QVERIFY(nth > 1);
            QVERIFY(allRows(bookPath) == afterSuccess(before, action, Typed, firstId) || action == Action::New);
            break;
        }
        ++points;
        ++m_failuresTried;
        const QString where = QStringLiteral("call %1").arg(nth);
        QVERIFY2(!recorder.messages().isEmpty()
                     && recorder.messages().last() == refusal(action, failure, bookPath, language_),
                 qPrintable(where + QStringLiteral(": ") + recorder.messages().join(QStringLiteral(" | "))));
        QVERIFY2(bookIsSound(bookPath), qPrintable(where));
        // Equal to before means the failed transaction left no row changed or half written.
        QVERIFY2(allRows(bookPath) == before, qPrintable(where));
        QCOMPARE(listed(&window), names);
        if (action != Action::Delete) {
            QVERIFY(window.mode() != ui::MainWindow::Mode::Browsing);
            QCOMPARE(shownRecord(&window), Typed);
        }

        // The cause gone, the same command goes through.
        recorder.asked.clear();
        // Retried in the same window, with the form or the chosen contact as the failure left it.
        run(window, action);
        QCOMPARE(recorder.messages(), action == Action::Delete
                                          ? QStringList{MessageText(Message::DeleteQuestion, language_)}
                                          : QStringList());
        QCOMPARE(window.mode(), ui::MainWindow::Mode::Browsing);
        QVERIFY2(bookIsSound(bookPath), qPrintable(where));
        const std::map<qint64, ContactRecord> after = allRows(bookPath);
        if (action == Action::New) {
            QCOMPARE(after.size(), before.size() + 1);
            QCOMPARE(after.rbegin()->second, Typed);
        } else {
            QVERIFY2(after == afterSuccess(before, action, Typed, firstId), qPrintable(where));
        }
        // Lets the list finish loading before the window is destroyed and the next pass begins.
        QVERIFY(waitForWholeList(window));
        ++m_failuresClean;
    }
    // A command is expected to reach this kind of call at least twice, for the journal and for the
    // book.
    QVERIFY(points >= 2);
    qInfo("%d points of failure tried", points);
}

void TestDiskFull::cleanupTestCase()
{
    qInfo("saves and deletes past a file size limit: %d; told, typed texts kept, book sound and unchanged, done "
          "once the limit was raised: %d",
          m_limitTried, m_limitClean);
    qInfo("saves and deletes with one write or sync failing (every point of each command): %d; came through the "
          "same way: %d",
          m_failuresTried, m_failuresClean);
}

QTEST_MAIN(TestDiskFull)
#include "tst_reliability_diskfull.moc"
