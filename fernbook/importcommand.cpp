#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runImport(const QStringList&)
{
    QTextStream(stderr) << "fernbook import: not available yet\n";
    return 2;
}

} // namespace ferncard::fernbook
