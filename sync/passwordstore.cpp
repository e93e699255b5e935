#include "sync/passwordstore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace ferncard::sync {
namespace {

const QString Service = QStringLiteral("Ferncard");

// Runs a keychain job to its end in a local event loop; true on success.
// What kept the job from using the secret store goes to `problem`.
bool runJob(QKeychain::Job& job, const QString& key, std::optional<StoreProblem>& problem)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    problem.reset();
    switch (job.error()) {
    case QKeychain::NoError:
        return true;
    case QKeychain::EntryNotFound:
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        problem = StoreProblem{StoreProblem::Kind::Missing, {}};
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        problem = StoreProblem{StoreProblem::Kind::Refused, {}};
        break;
    default:
        // Without a session bus there is no secret store to ask, and
        // QtKeychain says only "Unknown error".
        problem = qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                      ? StoreProblem{StoreProblem::Kind::Missing, {}}
                      : StoreProblem{StoreProblem::Kind::Failed, job.errorString()};
        break;
    }
    return false;
}

} // namespace

QString passwordKey(const QString& user, const QString& collection)
{
    return user + QLatin1Char('@') + collection;
}

std::optional<QString> KeychainPasswordStore::read(const QString& key)
{
    QKeychain::ReadPasswordJob job(Service);
    if (!runJob(job, key, m_problem))
        return std::nullopt;
    return job.textData();
}

bool KeychainPasswordStore::write(const QString& key, const QString& password)
{
    QKeychain::WritePasswordJob job(Service);
    job.setTextData(password);
    return runJob(job, key, m_problem);
}

void KeychainPasswordStore::forget(const QString& key)
{
    QKeychain::DeletePasswordJob job(Service);
    std::optional<StoreProblem> ignored; // nothing kept, nothing to forget
    runJob(job, key, ignored);
}

} // namespace ferncard::sync
