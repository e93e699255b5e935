#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runExport(const QStringList&)
{
    QTextStream(stderr) << "fernbook export: not available yet\n";
    return 2;
}

} // namespace ferncard::fernbook
