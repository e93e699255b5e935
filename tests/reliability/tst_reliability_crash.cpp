// A writer process adds, rewrites and deletes contacts the way the program
// does and is killed at a random moment, round after round. After every kill
// the book must pass SQLite's integrity check, hold every write the writer
// reported finished, hold no half-written row, and open in the program.
//
// The writer reports each write on a pipe before it starts ("B") and after it
// returned ("C"). Only the one write under way at the kill may go either way.
// FERNCARD_CRASH_SEED=<n> repeats a run's choices (the kill moments also
// depend on the machine's speed).

#include "harness.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactscan.h"
#include "contacts/contactstore.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ferncard;

namespace {

// The six texts of the write marked `marker`. Every field carries the marker,
// so a row whose fields came from two writes shows. The address grows up to
// `addressBytes`, so that rows of some books span several pages.
ContactRecord textsFor(const QString& marker, int addressBytes)
{
    quint32 hash = 2166136261u;
    for (const QChar c : marker) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    const int length = addressBytes > 0 ? int(hash % quint32(addressBytes)) : 0;
    QString address = QStringLiteral("A") + marker;
    const QString line = QStringLiteral("\nCalle Ñandú ") + marker;
    while (address.size() < length)
        address += line;
    return {QStringLiteral("F") + marker,
            QStringLiteral("L") + marker,
            QStringLiteral("P") + marker,
            QStringLiteral("X") + marker,
            address,
            marker + QStringLiteral("@example.com")};
}

// Writes until killed. Each report is one write() of less than PIPE_BUF
// bytes, so it reaches the pipe whole or not at all.
[[noreturn]] void runWriter(const QString& path, int reportFd, quint64 seed, int round, int addressBytes)
{
    auto report = [reportFd](const QByteArray& line) {
        const QByteArray whole = line + '\n';
        if (::write(reportFd, whole.constData(), size_t(whole.size())) != whole.size())
            _exit(3);
    };
    try {
        QRandomGenerator random{quint32(seed)};
        ContactStore store(path);
        ContactDirectory directory(store);
        SortOrder order = SortOrder::FirstName;
        QStringList names = directory.FillNameList(order);
        for (int n = 0; n < 100000; ++n) {
            const QString marker = QStringLiteral("r%1n%2").arg(round).arg(n);
            const QByteArray marker8 = marker.toUtf8();
            const int count = int(names.size());
            const int pick = int(random.bounded(100));
            if (count < 8 || (count < 40 && pick < 40)) {
                report("B A 0 " + marker8);
                directory.WriteRecord(textsFor(marker, addressBytes), true, -1);
                names = directory.FillNameList(order);
                const QString entry = order == SortOrder::FirstName ? QStringLiteral("F%1 L%1").arg(marker)
                                                                    : QStringLiteral("L%1, F%1").arg(marker);
                const qsizetype position = names.indexOf(entry);
                if (position < 0) {
                    report("X the new contact is not in the list");
                    _exit(2);
                }
                report("C A " + QByteArray::number(directory.IdMap()[std::size_t(position)]) + ' ' + marker8);
            } else {
                const int position = int(random.bounded(count));
                const QByteArray id = QByteArray::number(directory.IdMap()[std::size_t(position)]);
                if (pick < 70) {
                    report("B E " + id + ' ' + marker8);
                    directory.WriteRecord(textsFor(marker, addressBytes), false, position);
                    names = directory.FillNameList(order);
                    report("C E " + id + ' ' + marker8);
                } else {
                    report("B D " + id + " -");
                    directory.DeleteRecord(position);
                    names = directory.FillNameList(order);
                    report("C D " + id + " -");
                }
            }
            if (random.bounded(8) == 0) { // the user switches the sort order
                order = order == SortOrder::FirstName ? SortOrder::LastName : SortOrder::FirstName;
                names = directory.FillNameList(order);
            }
        }
    } catch (const StoreError& error) {
        report("X " + QByteArray(error.what()).replace('\n', ' '));
        _exit(2);
    }
    _exit(0);
}

// Lines from the writer's pipe.
class LineReader
{
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }

    // The next line, or nothing at the end of the stream. A writer silent for
    // a minute counts as ended too (`stalled` tells), so a hang fails the test
    // instead of blocking it.
    std::optional<QByteArray> next(bool* stalled)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return line;
            }
            pollfd ready{m_fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 60000);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0)
                *stalled = true;
            if (polled <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, got);
        }
    }

private:
    int m_fd;
    QByteArray m_buffer;
};

// A rollback journal is hot (SQLite plays it back on the next open) when it
// starts with the journal magic number.
bool holdsTransaction(const QString& journal)
{
    QFile file(journal);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray::fromHex("d9d505f920a163d7");
}

struct Figures {
    int rounds = 0;
    int consistent = 0;
    qint64 reported = 0;
    int lost = 0;
    int unexpected = 0;
    int halfWritten = 0;
    int killedMidWrite = 0;
    int hotJournals = 0;
    int deadJournals = 0;

    void add(const Figures& o)
    {
        rounds += o.rounds;
        consistent += o.consistent;
        reported += o.reported;
        lost += o.lost;
        unexpected += o.unexpected;
        halfWritten += o.halfWritten;
        killedMidWrite += o.killedMidWrite;
        hotJournals += o.hotJournals;
        deadJournals += o.deadJournals;
    }

    void print(const char* what) const
    {
        qInfo(
            "%s: crash rounds: %d, books consistent: %d, reported writes: %lld, lost: %d "
            "(killed with a write under way: %d, hot journals rolled back: %d, unfinished journals left, not hot: %d, "
            "half-written rows: %d, rows from no write: %d)",
            what, rounds, consistent, reported, lost, killedMidWrite, hotJournals, deadJournals, halfWritten,
            unexpected);
    }
};

struct InFlight {
    char op = 0; // 'A', 'E' or 'D'
    qint64 id = 0;
    QString marker;
};

} // namespace

class TestCrashDuringWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedWriter_data();
    void killedWriter();
    void cleanupTestCase();

private:
    quint32 m_seed = 0;
    Figures m_total;
};

void TestCrashDuringWrites::initTestCase()
{
    bool given = false;
    m_seed = qEnvironmentVariable("FERNCARD_CRASH_SEED").toUInt(&given);
    if (!given)
        m_seed = QRandomGenerator::global()->generate();
    qInfo("crash seed: %u (FERNCARD_CRASH_SEED=%u repeats the choices)", m_seed, m_seed);
}

void TestCrashDuringWrites::killedWriter_data()
{
    QTest::addColumn<int>("salt");
    QTest::addColumn<int>("addressBytes"); // longest address written
    QTest::addColumn<int>("maxReports");   // writes to let finish before the kill, at most
    QTest::addColumn<int>("maxDelayUs");   // then the kill comes within this many microseconds
    QTest::addColumn<int>("minRounds");    // always run at least this many rounds (300 in all),
    QTest::addColumn<int>("maxRounds");    // and more while the time allows
    QTest::addColumn<int>("budgetMs");
    QTest::newRow("one-page rows, killed at random moments") << 1 << 200 << 6 << 4000 << 150 << 600 << 20000;
    QTest::newRow("rows over several pages, killed at random moments")
        << 2 << 20000 << 6 << 4000 << 100 << 400 << 15000;
    QTest::newRow("killed as soon as a write is reported") << 3 << 2000 << 10 << 0 << 50 << 200 << 8000;
}

void TestCrashDuringWrites::killedWriter()
{
    QFETCH(int, salt);
    QFETCH(int, addressBytes);
    QFETCH(int, maxReports);
    QFETCH(int, maxDelayUs);
    QFETCH(int, minRounds);
    QFETCH(int, maxRounds);
    QFETCH(int, budgetMs);

    TestBook book;
    const QString journal = book.path + QStringLiteral("-journal");
    QRandomGenerator random(m_seed + quint32(salt) * 7919u);
    std::map<qint64, QString> expected; // Id -> marker of the last write reported finished
    Figures figures;
    QElapsedTimer clock;
    clock.start();

    auto stop = [&](const QString& why) {
        figures.print(QTest::currentDataTag());
        QFAIL(qPrintable(QStringLiteral("round %1 (seed %2): %3").arg(figures.rounds).arg(m_seed).arg(why)));
    };

    while (figures.rounds < minRounds || (figures.rounds < maxRounds && clock.elapsed() < budgetMs)) {
        const int round = figures.rounds;
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const quint64 writerSeed = random.generate64();
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(fds[0]);
            runWriter(book.path, fds[1], writerSeed, round, addressBytes);
        }
        ::close(fds[1]);

        LineReader reader(fds[0]);
        std::optional<InFlight> inFlight;
        QString writerError;
        bool stalled = false;
        int finished = 0;
        auto take = [&](const QByteArray& line) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.value(0) == "X" || parts.size() != 4) {
                writerError = QString::fromUtf8(line);
                return;
            }
            const char op = parts[1].at(0);
            const qint64 id = parts[2].toLongLong();
            const QString marker = QString::fromUtf8(parts[3]);
            if (parts[0] == "B") {
                inFlight = InFlight{op, id, marker};
                return;
            }
            inFlight.reset();
            ++finished;
            ++figures.reported;
            if (op == 'D')
                expected.erase(id);
            else
                expected[id] = marker;
        };

        const int waitFor = int(random.bounded(maxReports + 1));
        while (finished < waitFor) {
            const std::optional<QByteArray> line = reader.next(&stalled);
            if (!line)
                break;
            take(*line);
        }
        const int delayUs = maxDelayUs > 0 ? int(random.bounded(maxDelayUs + 1)) : 0;
        if (delayUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (const std::optional<QByteArray> line = reader.next(&stalled))
            take(*line);
        ::close(fds[0]);
        ++figures.rounds;

        if (stalled)
            return stop(QStringLiteral("the writer stopped reporting"));
        if (!writerError.isEmpty())
            return stop(QStringLiteral("the writer failed: ") + writerError);
        if (!WIFSIGNALED(status))
            return stop(QStringLiteral("the writer ended by itself"));
        if (inFlight)
            ++figures.killedMidWrite;
        if (holdsTransaction(journal))
            ++figures.hotJournals;

        QStringList problems;
        std::map<qint64, ferncard::ContactRecord> rows;
        {
            RawBook raw(book.path); // its first read rolls back a journal left by the kill
            const QString integrity = raw.scalar("PRAGMA integrity_check");
            if (integrity != QLatin1String("ok"))
                problems << QStringLiteral("integrity check: ") + integrity;
        }
        rows = allRows(book.path);

        std::map<qint64, QString> found;
        for (const auto& [id, row] : rows) {
            const QString marker = row.Fname.startsWith(QLatin1Char('F')) ? row.Fname.mid(1) : QString();
            if (marker.isEmpty() || !(row == textsFor(marker, addressBytes))) {
                ++figures.halfWritten;
                problems << QStringLiteral("row %1 is half-written: %2").arg(id).arg(describe(row));
                continue;
            }
            found[id] = marker;
        }
        for (const auto& [id, marker] : expected) {
            const auto row = found.find(id);
            const bool underWay = inFlight && inFlight->id == id;
            if (row == found.end()) {
                if (underWay && inFlight->op == 'D')
                    continue;
                ++figures.lost;
                problems << QStringLiteral("row %1 (%2) reported written is gone").arg(id).arg(marker);
            } else if (row->second != marker && !(underWay && inFlight->op == 'E' && row->second == inFlight->marker)) {
                ++figures.lost;
                problems << QStringLiteral("row %1 holds %2 instead of %3").arg(id).arg(row->second, marker);
            }
        }
        bool addSeen = false;
        for (const auto& [id, marker] : found) {
            if (expected.count(id))
                continue;
            if (inFlight && inFlight->op == 'A' && marker == inFlight->marker && !addSeen) {
                addSeen = true;
                continue;
            }
            ++figures.unexpected;
            problems << QStringLiteral("row %1 (%2) comes from no reported write").arg(id).arg(marker);
        }
        try {
            ContactStore store(book.path);
            const int counted = ContactScan(store).count();
            if (counted != int(rows.size()))
                problems
                    << QStringLiteral("the program counts %1 rows, the file holds %2").arg(counted).arg(rows.size());
        } catch (const StoreError& error) {
            problems << QStringLiteral("the program refused the book: ") + QString::fromUtf8(error.what());
        }
        // A journal may stay when the kill came before its header was
        // completed: SQLite fills in the header's magic number only after the
        // journal is synced, and before the book itself is touched. Such a
        // journal is not hot, and the next write replaces it; one that still
        // holds a transaction after the book was opened would be a fault.
        if (holdsTransaction(journal))
            problems << QStringLiteral("a journal holding a transaction is still beside the book");
        else if (QFile::exists(journal))
            ++figures.deadJournals;

        if (!problems.isEmpty())
            return stop(problems.join(QStringLiteral("; ")));
        ++figures.consistent;
        expected = found; // the write under way at the kill is settled now, either way
    }

    figures.print(QTest::currentDataTag());
    m_total.add(figures);
    QCOMPARE(figures.consistent, figures.rounds);
    QCOMPARE(figures.lost, 0);
}

void TestCrashDuringWrites::cleanupTestCase()
{
    m_total.print("all");
}

QTEST_GUILESS_MAIN(TestCrashDuringWrites)
#include "tst_reliability_crash.moc"
