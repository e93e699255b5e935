#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runSync(const QStringList&)
{
    QTextStream(stderr) << "fernbook sync: not available yet\n";
    return 2;
}

} // namespace ferncard::fernbook
