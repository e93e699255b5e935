#include "contacts/bookfile.h"
#include "contacts/storeerror.h"
#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {
namespace {

int runCreate(const QCommandLineParser& parser)
{
    QTextStream err(stderr);
    try {
        createBook(parser.positionalArguments().at(0));
    } catch (const StoreError& e) {
        err << "fernbook create: " << e.path() << ": " << e.detail() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

const Command CreateCommand = {
    "create",
    "BOOK",
    "make an empty contact book (never touches an existing file)",
    "Makes an empty contact book at BOOK. Refuses when any file is already there, so an existing book is never\n"
    "touched.\n",
    1,
    1,
    nullptr,
    runCreate,
};

} // namespace ferncard::fernbook
