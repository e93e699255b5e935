// fernbook-generate PATH COUNT [SEED]: makes a sample book of COUNT realistic
// contacts for trying the program with a big book. The same COUNT and SEED
// always give the same contacts. Never touches a file that is already there.

#include "bench/bookgenerator.h"
#include "contacts/storeerror.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    bool countOk = false;
    bool seedOk = true;
    const int count = args.size() >= 3 ? args.at(2).toInt(&countOk) : 0;
    const qulonglong seed = args.size() == 4 ? args.at(3).toULongLong(&seedOk) : ferncard::bench::DefaultSeed;
    if (args.size() < 3 || args.size() > 4 || !countOk || count < 0 || !seedOk) {
        err << "usage: fernbook-generate PATH COUNT [SEED]\n";
        return 2;
    }
    try {
        ferncard::bench::generateBook(args.at(1), count, seed);
    } catch (const ferncard::StoreError& e) {
        err << "fernbook-generate: " << e.path() << ": " << e.detail() << '\n';
        return 1;
    }
    return 0;
}
