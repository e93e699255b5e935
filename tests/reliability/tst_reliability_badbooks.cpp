// A bad book met at start-up, one of each kind the user is told apart: the
// program must end after exactly one message that says what is wrong in the
// user's language and names the file by its full path in its detail, and
// leave the file byte for byte as it was, with nothing new beside it. (Which
// file is which kind is the store's test; every bad file is tried there.)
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

Q_DECLARE_METATYPE(BadBook)

namespace {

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
    int status = 0;
    const std::optional<QByteArray> bytes = runInChild(
        [&] {
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                _exit(77);
            for (const QString& folder : folders)
                if (::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
                    _exit(78);
            QByteArray report;
            QDataStream out(&report, QIODevice::WriteOnly);
            out << work();
            return report;
        },
        &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        *skip = QStringLiteral("running as root and cannot become the user nobody, so file modes cannot be tested");
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 78) {
        *skip = QStringLiteral("the temporary folder is out of reach of the user nobody");
        return std::nullopt;
    }
    if (!bytes) {
        *skip = QStringLiteral("the program crashed (status %1)").arg(status);
        return ChildReport{false, -2, {}, {}, {}};
    }
    ChildReport report;
    QDataStream in(*bytes);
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
    QTest::addColumn<BadBook>("bad");
    QTest::addColumn<int>("language");
    QTest::addColumn<StoreFailure>("failure"); // what the user is told
    QTest::newRow("missing") << BadBook::Missing << 1 << StoreFailure::Missing;
    QTest::newRow("text file") << BadBook::Text << 2 << StoreFailure::NotABook;
    QTest::newRow("old engine") << BadBook::JetEngine << 1 << StoreFailure::OldEngine;
    QTest::newRow("database without Data") << BadBook::NoDataTable << 2 << StoreFailure::WrongShape;
    QTest::newRow("book cut off halfway") << BadBook::Truncated << 1 << StoreFailure::Damaged;
    QTest::newRow("book locked by another writer") << BadBook::Locked << 2 << StoreFailure::Busy;
}

void TestBadBooks::badBookAtStartup()
{
    QFETCH(BadBook, bad);
    QFETCH(int, language);
    QFETCH(StoreFailure, failure);
    ++m_tried;

    SettingsFolder settings(SettingsFolder::storing(LanguageCode(language)));
    QTemporaryDir folder;
    const QString bookPath = DatabasePath(folder.path());
    std::unique_ptr<RawBook> locker = makeBadBook(bad, bookPath);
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

    QCOMPARE(recorder.asked.size(), std::size_t(1));
    const ui::Question& message = recorder.asked.front();
    // The message names the book; a damaged book's also says how to get the
    // contacts back.
    QCOMPARE(message.text, failure == StoreFailure::Damaged
                               ? damagedBookMessage(bookPath, LanguageCode(language))
                               : StoreErrorText(StoreError(failure, {}, bookPath), LanguageCode(language))
                                     + QStringLiteral("\n\n") + QDir::toNativeSeparators(bookPath));
    QVERIFY2(message.detail.startsWith(bookPath + QLatin1Char('\n')), qPrintable(message.detail));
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
    addSampleContacts(bookPath, 3);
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
