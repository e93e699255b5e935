#include "fernbook/commands.h"

#include <QTextStream>

namespace ferncard::fernbook {

int runCheck(const QStringList&)
{
    QTextStream(stderr) << "fernbook check: not available yet\n";
    return 2;
}

} // namespace ferncard::fernbook
