// Power cuts: each workload runs once under a recorder of its file
// operations (fsrecorder.cpp, loaded with LD_PRELOAD), and every crash state
// a disk without a battery-backed cache could leave (crashstates.h) is
// checked with SQLite, `fernbook check`'s own check and the files' bytes.
// No state after the reported success may lack the reported change, and no
// state may hold a damaged book, a partial copy under a finished copy's name,
// or a damaged file where the user's file was.
//
// The workloads: a save as the window makes it, `fernbook import`,
// `fernbook backup`, `fernbook export -o` over an older export, `fernbook
// check --repair` (with the copy it keeps), and the language choice. The
// controls run a save through plain SQLite with other settings: the test
// must find the losses of synchronous = OFF, and of FULL with a journal that
// is deleted without flushing its folder.

#include "harness.h"

#include "contacts/bookcheck.h"
#include "contacts/contactstore.h"
#include "crashstates.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

using namespace ferncard;
using powercut::CrashState;
using powercut::FileSet;
using powercut::FsLog;

namespace {

constexpr int Contacts = 40;

QString executable(const char* variable)
{
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        qFatal("%s is not set; run this test through ctest", variable);
    return path;
}

// What the states of one workload came to.
class Tally
{
public:
    explicit Tally(const char* workload)
        : m_workload(workload)
    {
    }

    void state(const CrashState& state)
    {
        ++m_states;
        m_after += state.afterReport;
    }
    void taken(int states) { m_taken = states; }

    void fault(const QString& kind, const CrashState& state, const QString& detail = {})
    {
        ++m_faults[kind];
        if (m_examples.size() < 6)
            m_examples
                << QStringLiteral("%1 (%2)%3").arg(kind, state.how, detail.isEmpty() ? QString() : ": " + detail);
    }

    void note(const QString& kind) { ++m_notes[kind]; }

    int faults() const
    {
        int total = 0;
        for (const auto& [kind, count] : m_faults)
            total += count;
        return total;
    }

    int faults(const QString& kind) const
    {
        const auto found = m_faults.find(kind);
        return found == m_faults.end() ? 0 : found->second;
    }

    void print() const
    {
        QStringList faults, notes;
        for (const auto& [kind, count] : m_faults)
            faults << QStringLiteral("%1 %2").arg(count).arg(kind);
        for (const auto& [kind, count] : m_notes)
            notes << QStringLiteral("%1 %2").arg(count).arg(kind);
        qInfo("%s: %d crash states (%d distinct), %d of them after the reported success; faults: %s%s", m_workload,
              m_taken, m_states, m_after, faults.isEmpty() ? "none" : qPrintable(faults.join(QStringLiteral(", "))),
              notes.isEmpty() ? "" : qPrintable(QStringLiteral("; also seen: ") + notes.join(QStringLiteral(", "))));
        for (const QString& example : m_examples)
            qInfo("    %s", qPrintable(example));
    }

private:
    const char* m_workload;
    int m_taken = 0;
    int m_states = 0;
    int m_after = 0;
    std::map<QString, int> m_faults;
    std::map<QString, int> m_notes;
    QStringList m_examples;
};

// One workload's folder, its run under the recorder, and its crash states.
class Workload
{
public:
    Workload() { QDir(m_dir.path()).mkpath(QStringLiteral("w")); }

    // A path in the folder the recorder watches.
    QString path(const QString& relative) const { return m_dir.filePath(QStringLiteral("w/") + relative); }
    // A path outside it, for inputs.
    QString outside(const QString& relative) const { return m_dir.filePath(relative); }

    // Runs `program` under the recorder; true when it exited with 0.
    bool run(const QString& program, const QStringList& arguments, const QStringList& environment = {})
    {
        m_before = powercut::filesUnder(path(QString()));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), executable("FS_RECORDER"));
        env.insert(QStringLiteral("FERNCARD_FS_WATCH"), path(QString()));
        env.insert(QStringLiteral("FERNCARD_FS_LOG"), outside(QStringLiteral("fs.log")));
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            qWarning("the workload did not finish");
            return false;
        }
        m_output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("the workload failed: %s", qPrintable(m_output));
            return false;
        }
        m_after = powercut::filesUnder(path(QString()));
        return true;
    }

    const FileSet& before() const { return m_before; }
    const FileSet& after() const { return m_after; }
    QString output() const { return m_output; }

    // Writes each crash state into a folder of its own and hands it to
    // `check` (the state's files under `folder`). Success was reported by
    // the first output, or else by the normal end of the process.
    void replay(Tally& tally, bool reportedByOutput, const QStringList& folders,
                const std::function<void(const QString& folder, const CrashState&)>& check)
    {
        const FsLog log(outside(QStringLiteral("fs.log")), m_before);
        const int reportedAt = log.reportedAt(reportedByOutput);
        QVERIFY2(reportedAt >= 0, "the recorder saw no report of success");
        QVERIFY2(log.count('W') > 0, "the recorder saw no write: is it loaded?");
        int taken = 0;
        const std::vector<CrashState> states = powercut::crashStates(log, reportedAt, &taken);
        tally.taken(taken);
        int n = 0;
        for (const CrashState& state : states) {
            const QString folder = outside(QStringLiteral("state-%1").arg(n++));
            QVERIFY(powercut::writeFiles(folder, state.files, folders));
            tally.state(state);
            check(folder, state);
            QDir(folder).removeRecursively();
        }
    }

private:
    QTemporaryDir m_dir;
    FileSet m_before;
    FileSet m_after;
    QString m_output;
};

// A book as the next program to open it finds it: opened for writing (which
// rolls back a cut-off save), checked by SQLite, and its contents: every row
// of "Data" and the number of kept cards.
struct BookLook {
    QString problem; // empty when the book opens and is sound
    QStringList content;
};

BookLook lookAtBook(const QString& path, bool asProgram)
{
    if (!QFileInfo(path).isFile())
        return {QStringLiteral("the book is gone"), {}};
    if (asProgram) {
        try {
            ContactStore store(path);
        } catch (const StoreError& error) {
            return {QStringLiteral("the program refuses the book: ") + error.detail(), {}};
        }
    }
    RawBook raw(path);
    const QString integrity = raw.scalar("PRAGMA integrity_check");
    if (integrity != QLatin1String("ok"))
        return {QStringLiteral("SQLite finds the book damaged: ") + integrity, {}};
    BookLook look;
    const StatementHandle rows = raw.prepare(
        "SELECT Id || '|' || Fname || '|' || Lname || '|' || Phone || '|' || Address || '|' || Email FROM Data "
        "ORDER BY Id");
    while (rows && sqlite3_step(rows.get()) == SQLITE_ROW)
        look.content << RawBook::text(rows.get(), 0);
    if (raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'Cards'") == QLatin1String("1"))
        look.content << QStringLiteral("cards: ") + raw.scalar("SELECT count(*) FROM Cards");
    return look;
}

// The book of a state that must hold either what it held before the
// workload or what it held after, and after the reported success only the
// latter.
void checkBookState(Tally& tally, const CrashState& state, const QString& path, const BookLook& before,
                    const BookLook& after, bool asProgram)
{
    const BookLook look = lookAtBook(path, asProgram);
    if (!look.problem.isEmpty())
        tally.fault(QStringLiteral("damaged or missing book"), state, look.problem);
    else if (state.afterReport && look.content != after.content)
        tally.fault(QStringLiteral("reported change lost"), state,
                    QStringLiteral("%1 rows instead of %2").arg(look.content.size()).arg(after.content.size()));
    else if (look.content != before.content && look.content != after.content)
        tally.fault(QStringLiteral("half-done change"), state);
}

// A book of `Contacts` contacts in the watched folder.
QString makeBook(const Workload& work)
{
    const QString book = work.path(QStringLiteral("fernbook.mdb"));
    createBook(book);
    addSampleContacts(book, Contacts);
    return book;
}

QString condition(BookCondition condition)
{
    switch (condition) {
    case BookCondition::Sound:
        return QStringLiteral("sound");
    case BookCondition::StaleOrder:
        return QStringLiteral("stale order");
    case BookCondition::IndexesDamaged:
        return QStringLiteral("indexes damaged");
    case BookCondition::TableDamaged:
        return QStringLiteral("table damaged");
    case BookCondition::Unfinished:
        return QStringLiteral("a cut-off save");
    case BookCondition::LeftoverJournal:
        return QStringLiteral("a journal from its making beside it");
    case BookCondition::UnfinishedCopy:
        return QStringLiteral("an unfinished copy");
    case BookCondition::NotABook:
        return QStringLiteral("not a book");
    case BookCondition::Unreadable:
        return QStringLiteral("unreadable");
    case BookCondition::Missing:
        return QStringLiteral("missing");
    }
    return {};
}

} // namespace

class TestPowerCut : public QObject
{
    Q_OBJECT

private slots:
    void save();
    void import();
    void backup();
    void exportFile();
    void repair();
    void languageChoice();
    void controls_data();
    void controls();

private:
    void saveThroughSqlite(const QString& pragmas, Tally& tally);
};

// A save as the window makes it (the contact directory over the program's
// store); "done" once WriteRecord has returned.
void TestPowerCut::save()
{
    Workload work;
    const QString book = makeBook(work);
    const BookLook before = lookAtBook(book, true);
    QVERIFY(work.run(executable("POWERCUT_WORKLOAD"), {QStringLiteral("save"), book}));
    const BookLook after = lookAtBook(book, true);
    QCOMPARE(after.content.size(), before.content.size() + 1);

    Tally tally("save as the window makes it");
    work.replay(tally, true, {}, [&](const QString& folder, const CrashState& state) {
        checkBookState(tally, state, folder + QStringLiteral("/fernbook.mdb"), before, after, true);
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

// `fernbook import` of 20 cards; success is its summary.
void TestPowerCut::import()
{
    Workload work;
    const QString book = makeBook(work);
    const QString cards = work.outside(QStringLiteral("cards.vcf"));
    {
        QFile file(cards);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 20; ++i)
            file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Importado %1;Ana;;;\r\nFN:Ana Importado %1\r\n"
                                      "TEL;TYPE=CELL:600 111 %1\r\nEMAIL:ana%1@example.es\r\nEND:VCARD\r\n")
                           .arg(i)
                           .toUtf8());
    }
    const BookLook before = lookAtBook(book, true);
    QVERIFY(work.run(executable("FERNBOOK"), {QStringLiteral("import"), book, cards}));
    QVERIFY2(work.output().contains(QLatin1String("20")), qPrintable(work.output()));
    const BookLook after = lookAtBook(book, true);
    QCOMPARE(after.content.size(), before.content.size() + 21); // 20 rows, and the count of kept cards

    Tally tally("fernbook import");
    work.replay(tally, true, {}, [&](const QString& folder, const CrashState& state) {
        checkBookState(tally, state, folder + QStringLiteral("/fernbook.mdb"), before, after, true);
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

// `fernbook backup BOOK FOLDER`: a file with a backup's name is always a
// whole copy that `check` finds sound and that nothing rolls back, and after
// the reported success there is one.
void TestPowerCut::backup()
{
    Workload work;
    const QString book = makeBook(work);
    QDir().mkpath(work.path(QStringLiteral("backups")));
    QVERIFY(work.run(executable("FERNBOOK"), {QStringLiteral("backup"), book, work.path(QStringLiteral("backups"))}));
    static const QRegularExpression backupName(QStringLiteral(R"(^backups/fernbook-\d{4}-\d\d-\d\d-\d{6}\.mdb$)"));

    Tally tally("fernbook backup");
    work.replay(tally, true, {QStringLiteral("backups")}, [&](const QString& folder, const CrashState& state) {
        int copies = 0;
        for (const auto& [name, bytes] : state.files) {
            if (!name.startsWith(QLatin1String("backups/")))
                continue;
            if (!backupName.match(name).hasMatch()) {
                tally.note(QStringLiteral("files under other names (unfinished copies, journals)"));
                continue;
            }
            ++copies;
            const QString copy = folder + QLatin1Char('/') + name;
            if (bytes.isEmpty()) {
                tally.fault(QStringLiteral("empty file with a backup's name"), state);
                continue;
            }
            const BookCheck check = checkBook(copy);
            if (check.condition != BookCondition::Sound || check.contacts != Contacts) {
                tally.fault(QStringLiteral("copy that check does not find sound"), state, condition(check.condition));
                continue;
            }
            if (RawBook(copy).scalar("SELECT count(*) FROM Data") != QString::number(Contacts))
                tally.fault(QStringLiteral("copy that loses contacts when opened for writing"), state);
        }
        if (state.afterReport && copies != 1)
            tally.fault(QStringLiteral("no copy after the reported success"), state);
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

// `fernbook export -o FILE` over an older export: the file is always the old
// export or the whole new one, and after the reported success (the command's
// exit status) the new one, with no second copy beside it. The export also
// stores the contacts' UIDs in the book, which must stay sound.
void TestPowerCut::exportFile()
{
    Workload work;
    const QString book = makeBook(work);
    const QString target = work.path(QStringLiteral("contacts.vcf"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:An older export\r\nEND:VCARD\r\n");
    }
    const BookLook before = lookAtBook(book, true);
    QVERIFY(work.run(executable("FERNBOOK"), {QStringLiteral("export"), book, QStringLiteral("-o"), target}));
    const QByteArray oldExport = work.before().at(QStringLiteral("contacts.vcf"));
    const QByteArray newExport = work.after().at(QStringLiteral("contacts.vcf"));
    QVERIFY(newExport.count("BEGIN:VCARD") == Contacts);
    const BookLook after = lookAtBook(book, true);

    Tally tally("fernbook export");
    work.replay(tally, false, {}, [&](const QString& folder, const CrashState& state) {
        const auto found = state.files.find(QStringLiteral("contacts.vcf"));
        if (found == state.files.end())
            tally.fault(QStringLiteral("export file gone"), state);
        else if (state.afterReport && found->second != newExport)
            tally.fault(QStringLiteral("old or partial export after the reported success"), state);
        else if (found->second != oldExport && found->second != newExport)
            tally.fault(QStringLiteral("partial export file"), state);
        for (const auto& [name, bytes] : state.files)
            if (name.startsWith(QLatin1String("contacts.vcf.")) && state.afterReport)
                tally.fault(QStringLiteral("second copy left beside the export"), state, name);
        checkBookState(tally, state, folder + QStringLiteral("/fernbook.mdb"), before, after, true);
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

// `fernbook check --repair` of a damaged name index, which rewrites the
// book's pages after keeping the book as it was in
// "fernbook.mdb.before-repair". The book is always the damaged one or the
// repaired one, and sound once the repair is reported; whenever the book has
// changed, the kept copy is there whole; a file with the kept copy's name is
// never empty or partial.
void TestPowerCut::repair()
{
    Workload work;
    const QString book = work.path(QStringLiteral("fernbook.mdb"));
    createBook(book);
    addSampleContacts(book, 300);
    QVERIFY(damagePage(book, QStringLiteral("Fname")));
    QCOMPARE(checkBook(book).condition, BookCondition::IndexesDamaged);
    QVERIFY(work.run(executable("FERNBOOK"), {QStringLiteral("check"), QStringLiteral("--repair"), book}));
    QCOMPARE(checkBook(book).condition, BookCondition::Sound);
    const QByteArray damaged = work.before().at(QStringLiteral("fernbook.mdb"));

    Tally tally("fernbook check --repair");
    work.replay(tally, true, {}, [&](const QString& folder, const CrashState& state) {
        const QString path = folder + QStringLiteral("/fernbook.mdb");
        const QString kept = path + QStringLiteral(".before-repair");
        // The kept copy first: opening the book must not be what decides.
        if (QFileInfo::exists(kept)) {
            const BookCheck copy = checkBook(kept);
            if (copy.contacts != 300
                || (copy.condition != BookCondition::IndexesDamaged && copy.condition != BookCondition::Sound))
                tally.fault(QStringLiteral("kept copy not whole"), state, condition(copy.condition));
        }
        { // opened for writing: a cut-off step is rolled back
            RawBook raw(path);
            raw.scalar("SELECT count(*) FROM sqlite_schema");
        }
        const BookCheck now = checkBook(path);
        QFile file(path);
        const bool changed = !file.open(QIODevice::ReadOnly) || file.readAll() != damaged;
        if (now.contacts != 300
            || (now.condition != BookCondition::Sound && now.condition != BookCondition::IndexesDamaged))
            tally.fault(QStringLiteral("book worse than before"), state, condition(now.condition));
        else if (state.afterReport && now.condition != BookCondition::Sound)
            tally.fault(QStringLiteral("repair lost after it was reported"), state);
        if (changed && !QFileInfo::exists(kept))
            tally.fault(QStringLiteral("book changed without its kept copy"), state);
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

// The language choice (Options > Language, or the first-run dialog): the
// settings file is always one that the program reads without trouble, and
// storing a choice on it again takes no time; after "done" the new choice is
// there.
void TestPowerCut::languageChoice()
{
    Workload work;
    QDir().mkpath(work.path(QStringLiteral("config/Ferncard")));
    {
        QFile file(work.path(QStringLiteral("config/Ferncard/Ferncard.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Config]\nLanguage=1\n");
    }
    QVERIFY(work.run(executable("POWERCUT_WORKLOAD"), {QStringLiteral("language"), QString::number(Spanish)},
                     {QStringLiteral("XDG_CONFIG_HOME=") + work.path(QStringLiteral("config"))}));

    Tally tally("language choice");
    work.replay(tally, true, {QStringLiteral("config/Ferncard")}, [&](const QString& folder, const CrashState& state) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/config"));
        const std::optional<LanguageCode> stored = ReadStoredLanguage();
        const QString file = folder + QStringLiteral("/config/Ferncard/Ferncard.conf");
        if (QFileInfo::exists(file) && QSettings(file, QSettings::IniFormat).status() != QSettings::NoError)
            tally.fault(QStringLiteral("settings file damaged"), state);
        if (!stored)
            tally.note(QStringLiteral("states where the first-run dialog asks again"));
        else if (state.afterReport && *stored != Spanish)
            tally.fault(QStringLiteral("choice lost after it was stored"), state);
        QElapsedTimer clock;
        clock.start();
        if (!StoreLanguage(English) || ReadStoredLanguage() != English)
            tally.fault(QStringLiteral("choice cannot be stored again"), state);
        if (clock.elapsed() > 2000)
            tally.fault(QStringLiteral("storing the choice again stalls"), state,
                        QStringLiteral("%1 ms").arg(clock.elapsed()));
    });
    tally.print();
    QCOMPARE(tally.faults(), 0);
}

void TestPowerCut::saveThroughSqlite(const QString& pragmas, Tally& tally)
{
    Workload work;
    const QString book = makeBook(work);
    const BookLook before = lookAtBook(book, false);
    QVERIFY(work.run(executable("POWERCUT_WORKLOAD"), {QStringLiteral("sqlite"), book, pragmas}));
    const BookLook after = lookAtBook(book, false);
    QCOMPARE(after.content.size(), before.content.size() + 1);
    work.replay(tally, true, {}, [&](const QString& folder, const CrashState& state) {
        checkBookState(tally, state, folder + QStringLiteral("/fernbook.mdb"), before, after, false);
    });
}

// The same save through plain SQLite: with the program's settings, and with
// two that lose a reported save (the test must find that), and the other
// ways SQLite offers to keep a commit.
void TestPowerCut::controls_data()
{
    QTest::addColumn<QString>("pragmas");
    QTest::addColumn<bool>("loses");

    QTest::newRow("delete journal, synchronous extra (the program's)")
        << "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA" << false;
    QTest::newRow("truncated journal, synchronous full")
        << "PRAGMA journal_mode = TRUNCATE; PRAGMA synchronous = FULL" << false;
    QTest::newRow("persistent journal, synchronous full")
        << "PRAGMA journal_mode = PERSIST; PRAGMA synchronous = FULL" << false;
    QTest::newRow("delete journal, synchronous full (loses)")
        << "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL" << true;
    QTest::newRow("delete journal, synchronous off (loses)")
        << "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF" << true;
}

void TestPowerCut::controls()
{
    QFETCH(QString, pragmas);
    QFETCH(bool, loses);
    Tally tally(QTest::currentDataTag());
    saveThroughSqlite(pragmas, tally);
    tally.print();
    if (loses)
        QVERIFY2(tally.faults(QStringLiteral("reported change lost")) > 0, "the test did not find the lost save");
    else
        QCOMPARE(tally.faults(), 0);
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_reliability_powercut.moc"
