#include "contacts/bookcheck.h"

#include "contacts/bookconnection.h"
#include "contacts/bookfile.h"
#include "contacts/collation.h"
#include "contacts/durablefile.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

namespace ferncard {
namespace {

constexpr char FieldsSql[] = "SELECT name FROM pragma_table_info('Data')";
constexpr char NameIndexesSql[] = "SELECT name FROM pragma_index_list('Data') WHERE name IN ('Fname', 'Lname')";
// Through the table, so that the count does not depend on the name indexes.
constexpr char ReadContactsSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data NOT INDEXED";
constexpr char DropNameIndexesSql[] =
    "DELETE FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Data' AND name IN ('Fname', 'Lname')";
constexpr const char* Fields[] = {"Id", "Fname", "Lname", "Phone", "Fax", "Address", "Email"};

struct Failure {
    BookCondition condition;
    QString problem;
};

// What a failed read means for the check.
Failure failureFor(sqlite3* db, int code)
{
    const QString message = sqliteMessage(db, code);
    switch (code) {
    case SQLITE_READONLY_ROLLBACK:
        return {BookCondition::Unfinished, message};
    case SQLITE_NOTADB:
        return {BookCondition::NotABook, message};
    default:
        break;
    }
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
        return {BookCondition::TableDamaged, message};
    case SQLITE_NOTADB:
        return {BookCondition::NotABook, message};
    default:
        return {BookCondition::Unreadable, message};
    }
}

// Reads every field of every contact, as a restore would need them; returns
// the number of contacts, or -1 with the failure's code in `rc`.
qint64 readAllContacts(sqlite3* db, int& rc)
{
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, ReadContactsSql, -1, &raw, nullptr);
    StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        return -1;
    qint64 count = 0;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int column = 1; column < 7; ++column)
            sqlite3_column_bytes(raw, column); // reads the field, overflow pages included
        ++count;
    }
    if (rc != SQLITE_DONE)
        return -1;
    rc = SQLITE_OK;
    return count;
}

// Problems that only the name indexes' content is behind: rows the index
// lacks, or too many or too few entries. REINDEX rebuilds such indexes in
// place. Damage to their pages needs the rebuild from a scratch copy instead:
// REINDEX first frees the old pages, and stops at the damaged one.
bool onlyIndexContent(const QStringList& problems)
{
    static const QRegularExpression content(
        QStringLiteral(R"(^(row \d+ missing from index (Fname|Lname)|wrong # of entries in index (Fname|Lname))$)"));
    for (const QString& problem : problems)
        if (!content.match(problem).hasMatch())
            return false;
    return true;
}

// A copy of the book in a temporary folder whose name indexes are taken out
// of the schema. What SQLite's integrity check still finds there, beyond the
// pages the indexes leave unused, is damage to the contacts themselves.
class ScratchCopy
{
public:
    // Copies the book open on `book`; false (with `problem` set) when the
    // copy cannot be made or the contacts cannot all be read back from it.
    bool take(sqlite3* book, QString& problem)
    {
        if (!m_dir.isValid()) {
            problem = QStringLiteral("No temporary folder for a scratch copy: %1").arg(m_dir.errorString());
            return false;
        }
        m_path = m_dir.filePath(QStringLiteral("scratch.mdb"));
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            problem = file.errorString();
            return false;
        }
        file.close();
        int rc = openBookConnection(m_path, SQLITE_OPEN_READWRITE, m_db);
        if (rc == SQLITE_OK)
            rc = copyDatabase(book, m_db.get());
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db.get(), "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(m_db.get(), DropNameIndexesSql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) // a fresh connection reads the schema without them
            rc = openBookConnection(m_path, SQLITE_OPEN_READWRITE, m_db);
        if (rc != SQLITE_OK) {
            problem = sqliteMessage(m_db.get(), rc);
            return false;
        }
        static const QRegularExpression unusedPage(QStringLiteral(R"(^Page \d+ is never used$)"));
        for (const QString& line : integrityProblems(m_db.get()))
            if (!unusedPage.match(line).hasMatch())
                m_tableProblems << line;
        m_contacts = readAllContacts(m_db.get(), rc);
        if (rc != SQLITE_OK)
            m_tableProblems << sqliteMessage(m_db.get(), rc);
        return true;
    }

    bool tableSound() const { return m_tableProblems.isEmpty(); }
    const QStringList& tableProblems() const { return m_tableProblems; }
    qint64 contacts() const { return m_contacts; }

    // Builds the book anew from the contacts (VACUUM writes every table's
    // rows to fresh pages and leaves the unused ones behind), then the name
    // indexes and the collation version. Throws StoreError unless the result
    // passes the integrity check with every contact in it.
    void rebuild(const QString& bookPath)
    {
        const QByteArray sql = QByteArrayLiteral("VACUUM; BEGIN; ") + nameIndexesSql()
                               + QByteArrayLiteral(" PRAGMA user_version = ")
                               + QByteArray::number(nameCollationVersion()) + QByteArrayLiteral("; COMMIT;");
        const int rc = sqlite3_exec(m_db.get(), sql.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw StoreError(
                StoreFailure::Other,
                QStringLiteral("The name indexes could not be rebuilt: %1").arg(sqliteMessage(m_db.get(), rc)),
                bookPath);
        const QStringList problems = integrityProblems(m_db.get());
        int readRc = SQLITE_OK;
        const qint64 contacts = readAllContacts(m_db.get(), readRc);
        if (!problems.isEmpty() || contacts != m_contacts)
            throw StoreError(StoreFailure::Other,
                             QStringLiteral("The rebuilt book did not pass its check (%1); the book was left as it "
                                            "was.")
                                 .arg(problems.isEmpty()
                                          ? QStringLiteral("%1 contacts instead of %2").arg(contacts).arg(m_contacts)
                                          : problems.first()),
                             bookPath);
    }

    sqlite3* connection() const { return m_db.get(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    DatabaseHandle m_db;
    QStringList m_tableProblems;
    qint64 m_contacts = -1;
};

// Everything checkBook finds on an open connection.
void examine(sqlite3* db, BookCheck& check)
{
    auto fail = [&](int rc) {
        const Failure failure = failureFor(db, rc);
        check.condition = failure.condition;
        check.problems << failure.problem;
    };

    QStringList fields;
    int rc = readTexts(db, FieldsSql, fields);
    if (rc != SQLITE_OK)
        return fail(rc);
    if (fields.isEmpty()) {
        check.condition = BookCondition::NotABook;
        check.problems << QStringLiteral("The database has no table \"Data\".");
        return;
    }
    for (const char* field : Fields) {
        if (!fields.contains(QLatin1String(field))) {
            check.condition = BookCondition::NotABook;
            check.problems << QStringLiteral("The table \"Data\" has no field \"%1\".").arg(QLatin1String(field));
            return;
        }
    }

    qint64 version = 0;
    rc = readInteger(db, "PRAGMA user_version", version);
    if (rc != SQLITE_OK)
        return fail(rc);
    check.bookVersion = static_cast<std::int32_t>(version);

    QStringList indexes;
    rc = readTexts(db, NameIndexesSql, indexes);
    if (rc != SQLITE_OK)
        return fail(rc);
    QStringList problems;
    for (const char* name : {"Fname", "Lname"})
        if (!indexes.contains(QLatin1String(name)))
            problems << QStringLiteral("The name index \"%1\" is missing.").arg(QLatin1String(name));
    problems << integrityProblems(db);
    check.contacts = readAllContacts(db, rc);
    if (rc != SQLITE_OK)
        problems << sqliteMessage(db, rc);
    problems.removeDuplicates();
    check.problems = problems;

    if (problems.isEmpty()) {
        check.condition = check.bookVersion == check.systemVersion ? BookCondition::Sound : BookCondition::StaleOrder;
        return;
    }
    // Indexes built with another collation disagree with this one's order:
    // that is staleness, not damage.
    if (check.bookVersion != check.systemVersion && indexes.size() == 2 && onlyIndexContent(problems)) {
        check.condition = BookCondition::StaleOrder;
        return;
    }
    QString copyProblem;
    ScratchCopy copy;
    if (!copy.take(db, copyProblem)) {
        check.condition = BookCondition::TableDamaged;
        check.problems << copyProblem;
        return;
    }
    if (!copy.tableSound()) {
        check.condition = BookCondition::TableDamaged;
        return;
    }
    check.condition = BookCondition::IndexesDamaged;
    check.contacts = copy.contacts();
}

// Whether the journal beside the book at `path` records that the file was
// empty before the save it belongs to: the first save of a new database (a
// copy, a new book) writes such a journal. SQLite rolls a journal back by
// cutting the file to the size its header records, here to nothing.
bool journalEmptiesFile(const QString& path)
{
    QFile journal(path + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    // The header: 8 bytes of magic, the number of pages in the journal, a
    // random number, and the number of pages the file had (big-endian).
    static const QByteArray magic = QByteArray::fromHex("d9d505f920a163d7");
    const QByteArray header = journal.read(20);
    return header.size() == 20 && header.startsWith(magic) && qFromBigEndian<quint32>(header.constData() + 16) == 0;
}

BookCheck runCheck(const QString& path, int flags, DatabaseHandle& db);

// The book beside a journal that would empty it: its file is checked alone,
// on a copy in a temporary folder, as it reads with the journal set aside.
void examineWithoutJournal(BookCheck& check)
{
    const QString note = QStringLiteral("The journal %1 records that the file was empty before: rolled back, it "
                                        "would leave an empty file.")
                             .arg(check.path + QStringLiteral("-journal"));
    QTemporaryDir dir;
    const QString alone = dir.filePath(QStringLiteral("book.mdb"));
    if (!dir.isValid() || !QFile::copy(check.path, alone)) {
        check.problems << note << QStringLiteral("The file could not be copied to be checked without it.");
        return;
    }
    DatabaseHandle db;
    const BookCheck found = runCheck(alone, SQLITE_OPEN_READONLY, db);
    check.contacts = found.contacts;
    check.bookVersion = found.bookVersion;
    check.problems = QStringList{note} + found.problems;
    const bool whole = found.condition == BookCondition::Sound || found.condition == BookCondition::StaleOrder
                       || found.condition == BookCondition::IndexesDamaged;
    check.condition = whole ? BookCondition::LeftoverJournal : BookCondition::UnfinishedCopy;
}

BookCheck runCheck(const QString& path, int flags, DatabaseHandle& db)
{
    BookCheck check;
    check.path = QFileInfo(path).absoluteFilePath();
    check.systemVersion = nameCollationVersion();
    const auto refused = [&check](BookCondition condition, const QString& problem) {
        check.condition = condition;
        check.problems << problem;
        return check;
    };
    const BookFileLook look = lookAtBookFile(check.path);
    switch (look.kind) {
    case BookFileLook::Kind::Missing:
        return refused(BookCondition::Missing, QStringLiteral("There is no file there."));
    case BookFileLook::Kind::NotAFile:
        return refused(BookCondition::NotABook, QStringLiteral("This is a folder, not a file."));
    case BookFileLook::Kind::Unreadable:
        return refused(BookCondition::Unreadable, look.reason);
    case BookFileLook::Kind::OldEngine:
    case BookFileLook::Kind::NotSqlite:
        return refused(BookCondition::NotABook, QStringLiteral("The file is not an SQLite database."));
    case BookFileLook::Kind::Sqlite:
        break;
    }

    const int rc = openBookConnection(check.path, flags, db);
    if (rc != SQLITE_OK) {
        const Failure failure = failureFor(db.get(), rc);
        check.condition = failure.condition;
        check.problems << failure.problem;
        return check;
    }
    examine(db.get(), check);
    if (check.condition == BookCondition::Unfinished && journalEmptiesFile(check.path))
        examineWithoutJournal(check);
    return check;
}

// Rebuilds the name indexes in place and records this system's collation
// version, in one transaction.
void reindexInPlace(sqlite3* db, const QString& path)
{
    const QByteArray sql = QByteArrayLiteral("REINDEX Fname; REINDEX Lname; PRAGMA user_version = ")
                           + QByteArray::number(nameCollationVersion());
    try {
        WriteTransaction transaction(db, path);
        transaction.begin();
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throwSqliteFailure(db, rc, path);
        transaction.commit();
    } catch (const StoreError& error) {
        throw StoreError(StoreFailure::Other,
                         QStringLiteral("The name indexes could not be rebuilt: %1").arg(error.detail()), path);
    }
}

// A new file beside the book for the book as it was: "fernbook.mdb.before-repair",
// or with a number when that name is taken. Never replaces anything; the
// copy is whole and on the disk, under its name, before this returns.
QString keepCopy(sqlite3* db, const QString& path)
{
    const QString name = path + QStringLiteral(".before-repair");
    NewDatabaseFile copy(name, QFileInfo(path).permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString message;
    if (copy.copyFrom(db, message) != SQLITE_OK)
        throw StoreError(StoreFailure::Other,
                         QStringLiteral("The book could not be copied before the repair: %1").arg(message), path);
    for (int n = 1; n < 100; ++n) {
        const QString copyPath = n == 1 ? name : name + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(copyPath))
            continue;
        bool taken = false;
        if (copy.publish(copyPath, message, &taken))
            return copyPath;
        if (!taken)
            throw StoreError(StoreFailure::Other,
                             QStringLiteral("The book could not be copied before the repair: %1").arg(message), path);
    }
    throw StoreError(StoreFailure::Other,
                     QStringLiteral("There are too many \".before-repair\" copies beside the book already."), path);
}

// Sets a journal left from the file's making aside, under a new name beside
// it ("fernbook.mdb-journal.before-repair"). The book's pages are flushed
// first: they are on the disk before the journal that could undo them is gone.
QString setJournalAside(const QString& path)
{
    QString error;
    if (!syncFile(path, &error))
        throw StoreError(StoreFailure::Other, error, path);
    const QString journal = path + QStringLiteral("-journal");
    const QString name = journal + QStringLiteral(".before-repair");
    for (int n = 1; n < 100; ++n) {
        const QString aside = n == 1 ? name : name + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(aside))
            continue;
        const Publication publication = publishFile(journal, aside);
        if (publication.done)
            return aside;
        if (!publication.taken)
            throw StoreError(StoreFailure::Other,
                             QStringLiteral("The journal could not be set aside: %1").arg(publication.error), path);
    }
    throw StoreError(StoreFailure::Other,
                     QStringLiteral("There are too many \".before-repair\" journals beside the book already."), path);
}

void execOrThrow(sqlite3* db, const char* sql, const QString& path)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError(rc == SQLITE_BUSY ? StoreFailure::Busy : StoreFailure::Other,
                         QStringLiteral("The book could not be locked for the repair (%1). Close Ferncard and try "
                                        "again.")
                             .arg(sqliteMessage(db, rc)),
                         path);
}

// The damaged name indexes cannot be rebuilt in place, so the book is built
// anew on a scratch copy and its pages replace the book's. The book stays
// locked from the copy to the replacement, so that no save made meanwhile is
// lost; a save Ferncard tries then waits, or is refused, and can be repeated.
QString rebuildThroughCopy(sqlite3* db, const QString& path)
{
    execOrThrow(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT", path);
    ScratchCopy scratch;
    QString problem;
    if (!scratch.take(db, problem) || !scratch.tableSound())
        throw StoreError(StoreFailure::Damaged, problem.isEmpty() ? scratch.tableProblems().value(0) : problem, path);
    scratch.rebuild(path);
    const QString kept = keepCopy(db, path);
    const int rc = copyDatabase(scratch.connection(), db);
    if (rc != SQLITE_OK)
        throw StoreError(StoreFailure::Other,
                         QStringLiteral("The rebuilt book could not be written back (%1); the book was left as it "
                                        "was, and a copy of it is in %2.")
                             .arg(sqliteMessage(db, rc), kept),
                         path);
    // Back to normal locking; the next read lets the lock and the journal go.
    sqlite3_exec(db, "PRAGMA locking_mode = NORMAL; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    return kept;
}

} // namespace

BookCheck checkBook(const QString& path)
{
    DatabaseHandle db;
    return runCheck(path, SQLITE_OPEN_READONLY, db);
}

BookRepair repairBook(const QString& path)
{
    BookRepair repair;
    repair.before = checkBook(path);
    repair.after = repair.before;
    if (!repair.before.repairable())
        return repair;

    // Set aside before anything opens the book for writing, which would roll
    // the journal back.
    BookCondition start = repair.before.condition;
    if (start == BookCondition::LeftoverJournal) {
        repair.keptJournal = setJournalAside(repair.before.path);
        repair.changed = true;
        repair.after = checkBook(path);
        start = repair.after.condition;
        if (!repair.after.repairable() || start == BookCondition::LeftoverJournal)
            return repair;
    }

    DatabaseHandle db;
    BookCheck now = runCheck(path, SQLITE_OPEN_READWRITE, db);
    // Opening for writing rolls a cut-off save back, unless the file refuses
    // writing; what is left is checked.
    if (now.condition == BookCondition::Unfinished)
        throw StoreError(
            StoreFailure::ReadOnly,
            QStringLiteral("The save that was cut off could not be rolled back: %1").arg(now.problems.value(0)),
            now.path);
    if (start == BookCondition::Unfinished)
        repair.changed = true;
    if (!db || !now.repairable()) {
        repair.after = now;
        return repair;
    }
    if (now.condition == BookCondition::StaleOrder
        || (now.condition == BookCondition::IndexesDamaged && onlyIndexContent(now.problems))) {
        reindexInPlace(db.get(), now.path);
        repair.changed = true;
    } else if (now.condition == BookCondition::IndexesDamaged) {
        repair.keptCopy = rebuildThroughCopy(db.get(), now.path);
        repair.changed = true;
    }
    db.reset();
    repair.after = checkBook(path);
    return repair;
}

} // namespace ferncard
