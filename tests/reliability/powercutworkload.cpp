// The workloads of the crash-state test that are not `fernbook` commands,
// each run once under the recorder; each says "done" on standard output
// (one write(), so the recorder sees when) once it has succeeded:
//
//   powercutworkload save BOOK
//       adds one contact the way a save in the window does (the contact
//       directory over the program's store).
//   powercutworkload sqlite BOOK PRAGMAS
//       adds one contact through a plain SQLite connection set up with
//       PRAGMAS, for the test's controls.
//   powercutworkload language CODE
//       stores the language choice CODE in the settings (XDG_CONFIG_HOME).

#include "contacts/collation.h"
#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "contacts/sqlitehandles.h"
#include "contacts/storeerror.h"
#include "language/languagesetting.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

int done()
{
    return ::write(STDOUT_FILENO, "done\n", 5) == 5 ? 0 : 1;
}

int save(const QString& book)
{
    try {
        ferncard::ContactStore store(book);
        ferncard::ContactDirectory directory(store);
        directory.FillNameList(ferncard::SortOrder::FirstName);
        directory.WriteRecord({QStringLiteral("Saved"),
                               QStringLiteral("Power Cut"),
                               QStringLiteral("555 0100"),
                               {},
                               QStringLiteral("Calle Mayor 1\nMadrid"),
                               QStringLiteral("saved@example.com")},
                              true, -1);
    } catch (const ferncard::StoreError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return done();
}

int sqliteSave(const char* book, const char* pragmas)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(book, &raw, SQLITE_OPEN_READWRITE, nullptr);
    ferncard::DatabaseHandle db(raw);
    ferncard::registerNameCollation(raw);
    if (sqlite3_exec(raw, pragmas, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(raw,
                        "INSERT INTO Data (Fname, Lname, Phone, Address, Email) VALUES ('Saved', 'Power Cut', "
                        "'555 0100', 'Calle Mayor 1', 'saved@example.com')",
                        nullptr, nullptr, nullptr)
               != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(raw));
        return 1;
    }
    return done();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "save") == 0)
        return save(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "sqlite") == 0)
        return sqliteSave(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "language") == 0)
        return ferncard::StoreLanguage(ferncard::LanguageCode(std::atoi(argv[2]))) ? done() : 1;
    std::fprintf(stderr, "usage: powercutworkload save BOOK | sqlite BOOK PRAGMAS | language CODE\n");
    return 2;
}
