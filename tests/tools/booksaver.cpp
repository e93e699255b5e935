// A second process that writes into a book the way Ferncard does (rollback
// journal, synchronous = EXTRA, waiting up to 5 s for a lock), for the tests
// of the book's tools:
//
//   booksaver save BOOK MILLISECONDS [PAUSE]
//       saves contacts in a loop until the time is up, each save one
//       transaction that adds a contact (Phone "new") and then marks it
//       "done"; a consistent copy never holds a "new" one. Waits PAUSE
//       milliseconds (default 0) between saves: a loop without pauses holds
//       the book locked nearly all the time, which no user's saving does.
//       Prints the number of saves; exits 1 on the first failure.
//   booksaver cut BOOK
//       starts a change of every contact and dies before it commits, as a
//       crash would, leaving the journal that undoes it.

#include "contacts/collation.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ferncard::DatabaseHandle open(const char* path)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path, &raw, SQLITE_OPEN_READWRITE, nullptr);
    ferncard::DatabaseHandle db(raw);
    sqlite3_busy_timeout(raw, 5000);
    ferncard::registerNameCollation(raw);
    return db;
}

int fail(sqlite3* db, const char* what)
{
    std::fprintf(stderr, "booksaver: %s: %s\n", what, sqlite3_errmsg(db));
    return 1;
}

int save(const char* path, int milliseconds, int pause)
{
    ferncard::DatabaseHandle db = open(path);
    if (sqlite3_exec(db.get(), "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr))
        return fail(db.get(), "open");
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db.get(), "INSERT INTO Data (Fname, Lname, Phone, Address) VALUES ('Saver', ?1, 'new', ?2)", -1,
                       &raw, nullptr);
    ferncard::StatementHandle insert(raw);
    sqlite3_prepare_v2(db.get(), "UPDATE Data SET Phone = 'done' WHERE Id = ?1", -1, &raw, nullptr);
    ferncard::StatementHandle markDone(raw);
    // Long enough to spread one save over several pages.
    const QByteArray address(3000, 'x');

    QElapsedTimer clock;
    clock.start();
    int saves = 0;
    while (clock.elapsed() < milliseconds) {
        ferncard::WriteTransaction transaction(db.get());
        try {
            transaction.begin();
        } catch (const ferncard::StoreError&) {
            return fail(db.get(), "begin");
        }
        const QByteArray name = QByteArray::number(saves);
        sqlite3_bind_text(insert.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.get(), 2, address.constData(), int(address.size()), SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return fail(db.get(), "insert");
        sqlite3_reset(insert.get());
        sqlite3_bind_int64(markDone.get(), 1, sqlite3_last_insert_rowid(db.get()));
        if (sqlite3_step(markDone.get()) != SQLITE_DONE)
            return fail(db.get(), "update");
        sqlite3_reset(markDone.get());
        try {
            transaction.commit();
        } catch (const ferncard::StoreError&) {
            return fail(db.get(), "commit");
        }
        ++saves;
        if (pause > 0)
            sqlite3_sleep(pause);
    }
    std::printf("%d\n", saves);
    return 0;
}

int cut(const char* path)
{
    ferncard::DatabaseHandle db = open(path);
    // A tiny cache makes SQLite write changed pages into the book before the
    // commit, as a big change does: the journal is then needed to undo them.
    if (sqlite3_exec(db.get(), "PRAGMA cache_size = 2; BEGIN; UPDATE Data SET Address = hex(randomblob(300))", nullptr,
                     nullptr, nullptr))
        return fail(db.get(), "change");
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char* argv[])
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "save") == 0)
        return save(argv[2], std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0);
    if (argc == 3 && std::strcmp(argv[1], "cut") == 0)
        return cut(argv[2]);
    std::fprintf(stderr, "usage: booksaver save BOOK MILLISECONDS [PAUSE] | booksaver cut BOOK\n");
    return 2;
}
