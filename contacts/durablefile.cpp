#include "contacts/durablefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ferncard {
namespace {

void setError(QString* error, const QString& what, int code)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
}

// fsync, again when a signal cuts it short. Returns 0 or an errno value.
int flushDescriptor(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// The answers by which a file system says it does not flush folders, as
// opposed to a disk that fails to.
bool folderFlushUnsupported(int code)
{
    return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP;
}

} // namespace

bool syncFolderOf(const QString& path, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder one may write in but not read cannot be flushed either.
        if (errno == EACCES)
            return true;
        setError(error, QStringLiteral("The folder %1 could not be opened").arg(folder), errno);
        return false;
    }
    const int code = flushDescriptor(fd);
    ::close(fd);
    if (code == 0 || folderFlushUnsupported(code))
        return true;
    setError(error, QStringLiteral("The folder %1 could not be written to the disk").arg(folder), code);
    return false;
}

bool commitDurably(QSaveFile& file, QString* error)
{
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return syncFolderOf(file.fileName(), error);
}

bool syncFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("The file %1 could not be opened").arg(path), errno);
        return false;
    }
    const int code = flushDescriptor(fd);
    ::close(fd);
    if (code == 0)
        return true;
    setError(error, QStringLiteral("The file %1 could not be written to the disk").arg(path), code);
    return false;
}

Publication publishFile(const QString& from, const QString& to)
{
    Publication result;
    if (!syncFile(from, &result.error))
        return result;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int rc = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without renames that refuse to replace: a second
        // name, which is never made over a file, and the first one removed.
        rc = ::link(source.constData(), target.constData());
        if (rc == 0) {
            ::unlink(source.constData());
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // Nor hard links (FAT): look, then rename.
            if (QFileInfo::exists(to)) {
                errno = EEXIST;
                rc = -1;
            } else {
                rc = ::rename(source.constData(), target.constData());
            }
        }
    }
    if (rc != 0) {
        result.taken = errno == EEXIST;
        setError(&result.error, QStringLiteral("The file %1 could not be named %2").arg(from, to), errno);
        return result;
    }
    result.named = true;
    result.done = syncFolderOf(to, &result.error);
    return result;
}

} // namespace ferncard
