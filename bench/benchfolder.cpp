#include "bench/benchfolder.h"

#include "bench/bookgenerator.h"
#include "contacts/bookfile.h"
#include "contacts/databasepath.h"
#include "contacts/storeerror.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace ferncard::bench {

BenchFolder::BenchFolder()
    : m_dir(QDir::tempPath() + QStringLiteral("/ferncard-bench-XXXXXX"))
{
    if (!m_dir.isValid() || !QDir().mkpath(configFolder() + QStringLiteral("/Ferncard")))
        return;
    // English unless FERNCARD_BENCH_LANGUAGE=2 asks for Spanish, which also
    // loads Qt's Spanish words at start-up.
    const QByteArray language = qgetenv("FERNCARD_BENCH_LANGUAGE") == "2" ? "2" : "1";
    QFile settings(configFolder() + QStringLiteral("/Ferncard/Ferncard.conf"));
    m_valid = settings.open(QIODevice::WriteOnly | QIODevice::NewOnly)
              && settings.write("[Config]\nLanguage=" + language + "\n") > 0 && settings.flush();
}

QString BenchFolder::configFolder() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QString BenchFolder::bookFolder(int contacts)
{
    const QString folder = m_dir.filePath(QStringLiteral("book-%1").arg(contacts));
    if (!m_made.contains(folder)) {
        QDir().mkpath(folder);
        QElapsedTimer timer;
        timer.start();
        if (contacts == 0)
            createBook(DatabasePath(folder));
        else
            generateBook(DatabasePath(folder), contacts);
        std::fprintf(stderr, "Generated a book of %d contacts in %.1f s\n", contacts, double(timer.elapsed()) / 1000);
        m_made.insert(folder);
    }
    return folder;
}

QString BenchFolder::writableBookFolder(int contacts)
{
    const QString original = bookFolder(contacts);
    const QString folder = m_dir.filePath(QStringLiteral("writable-%1").arg(contacts));
    if (!m_made.contains(folder)) {
        QDir().mkpath(folder);
        if (!QFile::copy(DatabasePath(original), DatabasePath(folder)))
            throw StoreError(StoreFailure::Other, QStringLiteral("The sample book could not be copied."),
                             DatabasePath(folder));
        m_made.insert(folder);
    }
    return folder;
}

} // namespace ferncard::bench
