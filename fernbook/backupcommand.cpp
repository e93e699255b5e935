#include "contacts/bookbackup.h"
#include "contacts/storeerror.h"
#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {
namespace {

constexpr char Description[] = "Copies the contact book BOOK to a new file DEST, safely even while Ferncard\n"
                               "is open and saving: the copy is one consistent snapshot, taken through\n"
                               "SQLite's online backup. When DEST is a folder, the copy goes into it as\n"
                               "BOOKNAME-YYYY-MM-DD-HHMMSS.mdb. Never replaces a file: refuses when DEST is\n"
                               "already there. The copy is made under a temporary name beside DEST and\n"
                               "checked (SQLite's integrity check, and the number of contacts); only then is\n"
                               "it flushed to the disk and given its name, and success reported. A copy that\n"
                               "fails is removed.\n"
                               "Exits with 0 on success, 1 on failure, 2 on a usage error.\n";

int runBackup(const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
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

} // namespace

const Command BackupCommand = {
    "backup", "BOOK DEST", "copy the book safely, even while Ferncard is using it", Description, 2, 2,
    nullptr,  runBackup,
};

} // namespace ferncard::fernbook
