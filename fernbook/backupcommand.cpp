#include "contacts/bookbackup.h"
#include "contacts/storeerror.h"
#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {
namespace {

constexpr char Usage[] = "usage: fernbook backup BOOK DEST\n";
constexpr char Help[] = "usage: fernbook backup BOOK DEST\n\n"
                        "Copies the contact book BOOK to a new file DEST, safely even while Ferncard\n"
                        "is open and saving: the copy is one consistent snapshot, taken through\n"
                        "SQLite's online backup. When DEST is a folder, the copy goes into it as\n"
                        "BOOKNAME-YYYY-MM-DD-HHMMSS.mdb. Never replaces a file: refuses when DEST is\n"
                        "already there. The copy is made under a temporary name beside DEST and\n"
                        "checked (SQLite's integrity check, and the number of contacts); only then is\n"
                        "it flushed to the disk and given its name, and success reported. A copy that\n"
                        "fails is removed.\n"
                        "Exits with 0 on success, 1 on failure, 2 on a usage error.\n";

} // namespace

int runBackup(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() == 1 && (args.at(0) == QLatin1String("--help") || args.at(0) == QLatin1String("-h"))) {
        out << Help;
        return 0;
    }
    if (args.size() != 2 || args.at(0).startsWith(QLatin1Char('-')) || args.at(1).startsWith(QLatin1Char('-'))) {
        err << Usage;
        return 2;
    }
    try {
        const BookBackup backup = backupBook(args.at(0), args.at(1));
        out << "Copied " << backup.contacts << (backup.contacts == 1 ? " contact" : " contacts") << " to "
            << backup.destination << " (" << (backup.bytes + 1023) / 1024
            << " KiB).\nThe copy passed SQLite's integrity check.\n";
    } catch (const StoreError& e) {
        err << "fernbook backup: " << e.path() << ": " << e.detail() << '\n';
        return 1;
    }
    return 0;
}

} // namespace ferncard::fernbook
