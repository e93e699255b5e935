#include "contacts/bookfile.h"
#include "contacts/storeerror.h"
#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runCreate(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() == 1 && (args.at(0) == QLatin1String("--help") || args.at(0) == QLatin1String("-h"))) {
        out << "usage: fernbook create BOOK\n\nMakes an empty contact book at BOOK. Refuses when any file is "
               "already there, so an existing book is never touched.\n";
        return 0;
    }
    if (args.size() != 1 || args.at(0).startsWith(QLatin1Char('-'))) {
        err << "usage: fernbook create BOOK\n";
        return 2;
    }
    try {
        createBook(args.at(0));
    } catch (const StoreError& e) {
        err << "fernbook create: " << e.path() << ": " << e.detail() << '\n';
        return 1;
    }
    return 0;
}

} // namespace ferncard::fernbook
