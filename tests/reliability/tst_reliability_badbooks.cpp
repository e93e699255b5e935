// Every bad book a user can end up with, met at start-up: the program must end
// after exactly one message that names the file by its full path, and leave
// the file byte for byte as it was, with nothing new beside it.
//
// Read-only books and folders: the tests may run as root, whom file modes do
// not stop, so those cases run in a child process that has become the
// unprivileged user "nobody"; they are skipped where that is not possible.

#include "harness.h"

#include "contacts/contactstore.h"
#include "contacts/databasepath.h"
#include "language/captions.h"

#include <QDataStream>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferncard;

namespace {

enum class BadBook {
    Missing,
    Empty,
    Text,
    JetEngine,
    AceEngine,
    NoDataTable,
    DataLacksField,
    Truncated,
    Folder,
    Locked
};

// A database of our own making that is not a Ferncard book.
void makeDatabase(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A book of the previous database engine starts with these bytes.
QByteArray oldEngineFile(const char* signature)
{
    QByteArray bytes("\x00\x01\x00\x00", 4);
    bytes += signature;
    bytes.resize(4096, '\0');
    return bytes;
}

void fillBook(const QString& path, int contacts)
{
    RawBook raw(path);
    raw.exec("BEGIN");
    for (int i = 0; i < contacts; ++i)
        raw.insert({QStringLiteral("Name%1").arg(i),
                    QStringLiteral("Núñez %1").arg(i),
                    QStringLiteral("555 %1").arg(i),
                    {},
                    QStringLiteral("Calle %1\nMadrid").arg(i).repeated(8),
                    QStringLiteral("n%1@example.es").arg(i)});
    raw.exec("COMMIT");
}

// What the unprivileged child saw, sent back over a pipe.
struct ChildReport {
    bool loaded = false;
    int mode = -1;
    QStringList messages;
    QStringList shown;
    QStringList listed;
};

QDataStream& operator<<(QDataStream& out, const ChildReport& r)
{
    return out << r.loaded << r.mode << r.messages << r.shown << r.listed;
}

QDataStream& operator>>(QDataStream& in, ChildReport& r)
{
    return in >> r.loaded >> r.mode >> r.messages >> r.shown >> r.listed;
}

QStringList texts(const ContactRecord& r)
{
    return {r.Fname, r.Lname, r.Phone, r.Fax, r.Address, r.Email};
}

// Runs `work` in a child process as the user "nobody" (or as the current user
// when that is not root) and returns its report. Nothing when the child could
// not drop its privileges or reach `folders`: `skip` says why. A child that
// dies fails the test.
std::optional<ChildReport> runUnprivileged(const QStringList& folders, const std::function<ChildReport()>& work,
                                           QString* skip)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(77);
        for (const QString& folder : folders)
            if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
                _exit(78);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << work();
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n <= 0)
                _exit(3);
            sent += n;
        }
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0)
        bytes.append(chunk, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        *skip = QStringLiteral("running as root and cannot become the user nobody, so file modes cannot be tested");
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 78) {
        *skip = QStringLiteral("the temporary folder is out of reach of the user nobody");
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *skip = QStringLiteral("the program crashed (status %1)").arg(status);
        return ChildReport{false, -2, {}, {}, {}};
    }
    ChildReport report;
    QDataStream in(bytes);
    in >> report;
    return report;
}

// Texts typed into the fields before a save that cannot be written.
const ContactRecord Typed{QStringLiteral("Marta"),
                          QStringLiteral("Peña"),
                          QStringLiteral("555 0404"),
                          {},
                          QStringLiteral("Calle Luna 3\nMadrid"),
                          QStringLiteral("marta@example.es")};

} // namespace

class TestBadBooks : public QObject
{
    Q_OBJECT

private slots:
    void badBookAtStartup_data();
    void badBookAtStartup();
    void readOnly_data();
    void readOnly();
    void cleanupTestCase();

private:
    int m_tried = 0;
    int m_refused = 0;
    int m_readOnlyTried = 0;
    int m_readOnlyClean = 0;
};

void TestBadBooks::badBookAtStartup_data()
{
    QTest::addColumn<int>("bad");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("failure"); // what the user is told
    QTest::newRow("missing") << int(BadBook::Missing) << 1 << int(StoreFailure::Missing);
    QTest::newRow("empty file") << int(BadBook::Empty) << 2 << int(StoreFailure::NotABook);
    QTest::newRow("text file") << int(BadBook::Text) << 1 << int(StoreFailure::NotABook);
    QTest::newRow("old engine, Jet") << int(BadBook::JetEngine) << 2 << int(StoreFailure::OldEngine);
    QTest::newRow("old engine, ACE") << int(BadBook::AceEngine) << 1 << int(StoreFailure::OldEngine);
    QTest::newRow("database without Data") << int(BadBook::NoDataTable) << 2 << int(StoreFailure::WrongShape);
    QTest::newRow("Data without Email") << int(BadBook::DataLacksField) << 1 << int(StoreFailure::WrongShape);
    QTest::newRow("book cut off halfway") << int(BadBook::Truncated) << 2 << int(StoreFailure::Damaged);
    QTest::newRow("folder in the book's place") << int(BadBook::Folder) << 1 << int(StoreFailure::NotABook);
    QTest::newRow("book locked by another writer") << int(BadBook::Locked) << 2 << int(StoreFailure::Busy);
}

void TestBadBooks::badBookAtStartup()
{
    QFETCH(int, bad);
    QFETCH(int, language);
    QFETCH(int, failure);
    ++m_tried;

    SettingsFolder settings(SettingsFolder::storing(LanguageCode(language)));
    QTemporaryDir folder;
    const QString bookPath = DatabasePath(folder.path());
    std::unique_ptr<RawBook> locker;
    switch (BadBook(bad)) {
    case BadBook::Missing:
        break;
    case BadBook::Empty:
        writeFile(bookPath, {});
        break;
    case BadBook::Text:
        writeFile(bookPath, "Fname;Lname;Phone\nAna;Ruiz;555 0101\nJohn;Smith;555 0202\n");
        break;
    case BadBook::JetEngine:
        writeFile(bookPath, oldEngineFile("Standard Jet DB"));
        break;
    case BadBook::AceEngine:
        writeFile(bookPath, oldEngineFile("Standard ACE DB"));
        break;
    case BadBook::NoDataTable:
        makeDatabase(bookPath, "CREATE TABLE Contacts (Id INTEGER PRIMARY KEY, Name TEXT);"
                               "INSERT INTO Contacts (Name) VALUES ('Ana Ruiz');");
        break;
    case BadBook::DataLacksField:
        makeDatabase(bookPath, "CREATE TABLE Data (Id INTEGER PRIMARY KEY, Fname TEXT, Lname TEXT, Phone TEXT, "
                               "Fax TEXT, Address TEXT);"
                               "INSERT INTO Data (Fname, Lname) VALUES ('Ana', 'Ruiz');");
        break;
    case BadBook::Truncated: {
        createBook(bookPath);
        fillBook(bookPath, 400);
        const qint64 size = QFileInfo(bookPath).size();
        QVERIFY(size > 64 * 1024);
        QVERIFY(QFile::resize(bookPath, size / 2));
        break;
    }
    case BadBook::Folder:
        QVERIFY(QDir().mkdir(bookPath));
        break;
    case BadBook::Locked:
        createBook(bookPath);
        fillBook(bookPath, 3);
        locker = std::make_unique<RawBook>(bookPath);
        QCOMPARE(locker->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        break;
    }
    const QByteArray digest = fileDigest(bookPath);
    const QStringList entries = folderEntries(folder.path());

    MessageRecorder recorder;
    {
        ui::MainWindow window;
        QVERIFY(!window.Load(folder.path()));
        QVERIFY(!window.isVisible());
    }
    QCOMPARE(fileDigest(bookPath), digest);
    locker.reset();
    QCOMPARE(folderEntries(folder.path()), entries);

    QCOMPARE(recorder.messages().size(), 1);
    const QString message = recorder.messages().first();
    QVERIFY2(message.contains(QLatin1Char('"') + bookPath + QLatin1Char('"')), qPrintable(message));
    const QString said = StoreErrorText(StoreError(StoreFailure(failure), {}, bookPath), LanguageCode(language));
    QVERIFY2(message.startsWith(said), qPrintable(message));
    ++m_refused;
}

void TestBadBooks::readOnly_data()
{
    QTest::addColumn<bool>("bookReadOnly"); // else its folder is read-only
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("language");
    QTest::newRow("read-only book") << true << QString() << 2;
    QTest::newRow("read-only folder, saving a new contact") << false << QStringLiteral("new") << 1;
    QTest::newRow("read-only folder, saving an edit") << false << QStringLiteral("edit") << 2;
    QTest::newRow("read-only folder, deleting") << false << QStringLiteral("delete") << 1;
}

void TestBadBooks::readOnly()
{
    QFETCH(bool, bookReadOnly);
    QFETCH(QString, action);
    QFETCH(int, language);
    ++m_readOnlyTried;

    SettingsFolder settings(SettingsFolder::storing(LanguageCode(language)));
    QTemporaryDir folder;
    const QString bookPath = DatabasePath(folder.path());
    createBook(bookPath);
    fillBook(bookPath, 3);
    const auto exposed =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                          | QFile::WriteOther;
    for (const QString& path : {settings.path(), settings.path() + QStringLiteral("/Ferncard")})
        QVERIFY(QFile::setPermissions(path, exposed));
    QVERIFY(QFile::setPermissions(settings.filePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(
        folder.path(), bookReadOnly ? exposed | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther : exposed));
    QVERIFY(QFile::setPermissions(bookPath,
                                  bookReadOnly ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther : everyone));
    // Give the temporary folders back to their owner, so they can be removed.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(bookPath, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(settings.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    });
    const QByteArray digest = fileDigest(bookPath);
    const QStringList entries = folderEntries(folder.path());

    QString skip;
    const std::optional<ChildReport> report = runUnprivileged(
        {folder.path(), settings.path()},
        [&] {
            MessageRecorder recorder;
            ui::MainWindow window;
            ChildReport seen;
            seen.loaded = window.Load(folder.path());
            if (seen.loaded) {
                if (action == QLatin1String("new")) {
                    window.NewRecClick();
                    typeRecord(&window, Typed);
                    window.SaveRecClick();
                } else if (action == QLatin1String("edit")) {
                    choose(&window, 0);
                    window.EditRecClick();
                    typeRecord(&window, Typed);
                    window.SaveRecClick();
                } else if (action == QLatin1String("delete")) {
                    choose(&window, 0);
                    window.DeleteRecClick();
                }
                seen.shown = texts(shownRecord(&window));
                seen.listed = listed(&window);
            }
            seen.mode = int(window.mode());
            seen.messages = recorder.messages();
            return seen;
        },
        &skip);
    if (!report)
        QSKIP(qPrintable(skip));
    QVERIFY2(report->mode != -2, qPrintable(skip));

    QCOMPARE(fileDigest(bookPath), digest);
    QCOMPARE(folderEntries(folder.path()), entries);
    const auto code = LanguageCode(language);
    const QString readOnlyText = StoreErrorText(StoreError(StoreFailure::ReadOnly, {}, bookPath), code);
    if (bookReadOnly) {
        QVERIFY(!report->loaded);
        QCOMPARE(report->messages.size(), 1);
        QVERIFY2(report->messages.first().startsWith(readOnlyText), qPrintable(report->messages.first()));
    } else {
        QVERIFY(report->loaded);
        const bool deleting = action == QLatin1String("delete");
        QStringList before;
        for (int i = 0; i < 3; ++i)
            before << QStringLiteral("Name%1 Núñez %1").arg(i);
        QCOMPARE(report->listed, before);
        QCOMPARE(report->messages.size(), deleting ? 2 : 1);
        const QString& message = report->messages.last();
        QVERIFY2(message.startsWith(MessageText(deleting ? Message::DeleteFailed : Message::SaveFailed, code)),
                 qPrintable(message));
        QVERIFY2(message.contains(readOnlyText), qPrintable(message));
        if (!deleting) {
            // Still in its edit mode, with everything the user typed.
            QCOMPARE(report->mode, int(action == QLatin1String("new") ? ui::MainWindow::Mode::AddingRecord
                                                                      : ui::MainWindow::Mode::EditingRecord));
            QCOMPARE(report->shown, texts(Typed));
        }
    }
    ++m_readOnlyClean;
}

void TestBadBooks::cleanupTestCase()
{
    qInfo("bad book files tried: %d, refused with one message naming the file and left unchanged: %d", m_tried,
          m_refused);
    qInfo("read-only books and folders tried: %d, clear message and nothing written: %d", m_readOnlyTried,
          m_readOnlyClean);
}

QTEST_MAIN(TestBadBooks)
#include "tst_reliability_badbooks.moc"
