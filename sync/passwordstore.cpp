#include "sync/passwordstore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace ferncard::sync {
namespace {

const QString Service = QStringLiteral("Ferncard");

// Runs a keychain job to its end in a local event loop; true on success.
bool runJob(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

} // namespace

QString passwordKey(const QString& user, const QString& collection)
{
    return user + QLatin1Char('@') + collection;
}

std::optional<QString> KeychainPasswordStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job(Service);
    if (!runJob(job, key))
        return std::nullopt;
    return job.textData();
}

bool KeychainPasswordStore::write(const QString& key, const QString& password)
{
    QKeychain::WritePasswordJob job(Service);
    job.setTextData(password);
    return runJob(job, key);
}

void KeychainPasswordStore::forget(const QString& key)
{
    QKeychain::DeletePasswordJob job(Service);
    runJob(job, key);
}

} // namespace ferncard::sync
