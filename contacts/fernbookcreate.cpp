// fernbook-create PATH: makes an empty contact book for a new user.
// It never touches a file that is already there.

#include "contacts/bookfile.h"
#include "contacts/storeerror.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: fernbook-create PATH\n";
        return 2;
    }
    try {
        ferncard::createBook(args.at(1));
    } catch (const ferncard::StoreError& e) {
        err << "fernbook-create: " << e.path() << ": " << e.detail() << '\n';
        return 1;
    }
    return 0;
}
