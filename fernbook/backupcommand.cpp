#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runBackup(const QStringList&)
{
    QTextStream(stderr) << "fernbook backup: not available yet\n";
    return 2;
}

} // namespace ferncard::fernbook
