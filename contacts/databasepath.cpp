#include "contacts/databasepath.h"

namespace ferncard {

QString DatabasePath(const QString& programFolder)
{
    const QString name = QString::fromUtf16(BookFileName);
    if (programFolder.endsWith(QLatin1Char('/')))
        return programFolder + name;
    return programFolder + QLatin1Char('/') + name;
}

} // namespace ferncard
