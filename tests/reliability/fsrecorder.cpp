// A recorder of what a process does to the files of one folder, loaded into
// it with LD_PRELOAD: every write, truncation, flush, creation, rename, link
// and removal under FERNCARD_FS_WATCH, in the order the process made them,
// with the bytes written, goes to the log FERNCARD_FS_LOG. Text the process
// writes to its standard output or error is logged too, so that the log shows
// when success was reported. The crash-state test replays the log as a power
// cut could leave it (tst_reliability_powercut.cpp).
//
// One line per operation, fields split by tabs, paths relative to the folder
// ("." for the folder itself), files named by numbers of the recorder's own
// (an inode number may come back for a new file once the old one is gone):
//   E id path      a file that was there before, seen for the first time
//   C id path      a new, empty file made under that name
//   T id           a new, empty file without a name (O_TMPFILE)
//   W id off hex   bytes written at an offset
//   Z id length    the file cut or grown to a length
//   S id           the file's data flushed (fsync, fdatasync)
//   D path         a folder flushed: the names in it are on the disk
//   R from to      a rename
//   U path         a name removed
//   L id path      a further name for a file (link, linkat)
//   O hex          text written to standard output or error
//   X              the process ended normally
// Only operations that succeeded are logged. Everything else passes through.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);

struct Descriptor {
    enum Kind { None, File, Folder } kind = None;
    long id = 0;
    std::string path; // a folder's
};

class Recorder
{
public:
    // Never destroyed: the process's last operations come after every
    // destructor of its own.
    static Recorder& instance()
    {
        static Recorder* recorder = new Recorder;
        return *recorder;
    }

    bool active() const { return m_log >= 0; }
    std::recursive_mutex& mutex() { return m_mutex; }

    // `path` (relative to `dirfd`) relative to the watched folder, or false
    // when it lies outside.
    bool watched(int dirfd, const char* path, std::string& relative) const
    {
        if (!active() || !path)
            return false;
        std::string full;
        if (path[0] == '/') {
            full = path;
        } else {
            char base[4096];
            if (dirfd == AT_FDCWD) {
                if (!getcwd(base, sizeof base))
                    return false;
            } else {
                const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
                const ssize_t n = readlink(link.c_str(), base, sizeof base - 1);
                if (n <= 0)
                    return false;
                base[n] = '\0';
            }
            full = std::string(base) + '/' + path;
        }
        full = normalized(full);
        if (full == m_root) {
            relative = ".";
            return true;
        }
        if (full.compare(0, m_root.size() + 1, m_root + '/') != 0)
            return false;
        relative = full.substr(m_root.size() + 1);
        return true;
    }

    // The recorder's number for the file now named `relative`; a file that
    // was there before the process touched it gets one now (0: none there).
    long idFor(const std::string& relative)
    {
        const auto found = m_names.find(relative);
        if (found != m_names.end())
            return found->second;
        struct stat info;
        if (lstat((m_root + '/' + relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return 0;
        const long id = ++m_lastId;
        m_names[relative] = id;
        log("E\t" + std::to_string(id) + '\t' + relative);
        return id;
    }

    void opened(int fd, int dirfd, const char* path, int flags, bool existed)
    {
        std::string relative;
        if (fd < 0 || !watched(dirfd, path, relative))
            return;
        Descriptor& d = m_descriptors[fd];
        d = Descriptor();
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            d.kind = Descriptor::File;
            d.id = ++m_lastId;
            log("T\t" + std::to_string(d.id));
            return;
        }
        struct stat info;
        if (fstat(fd, &info) != 0)
            return;
        if (S_ISDIR(info.st_mode)) {
            d.kind = Descriptor::Folder;
            d.path = relative;
            return;
        }
        if (!S_ISREG(info.st_mode))
            return;
        d.kind = Descriptor::File;
        if (!existed) {
            d.id = ++m_lastId;
            m_names[relative] = d.id;
            log("C\t" + std::to_string(d.id) + '\t' + relative);
        } else {
            d.id = idFor(relative);
            if (flags & O_TRUNC)
                log("Z\t" + std::to_string(d.id) + "\t0");
        }
    }

    const Descriptor* file(int fd) const
    {
        const auto found = m_descriptors.find(fd);
        return found == m_descriptors.end() || found->second.kind == Descriptor::None ? nullptr : &found->second;
    }

    void closed(int fd) { m_descriptors.erase(fd); }
    void duplicated(int from, int to)
    {
        if (const Descriptor* d = file(from))
            m_descriptors[to] = *d;
        else
            m_descriptors.erase(to);
    }

    void wrote(int fd, const void* data, size_t size, off_t offset)
    {
        const Descriptor* d = file(fd);
        if (!d || d->kind != Descriptor::File || size == 0)
            return;
        log("W\t" + std::to_string(d->id) + '\t' + std::to_string(offset) + '\t'
            + hex(static_cast<const unsigned char*>(data), size));
    }

    void resized(int fd, off_t length)
    {
        const Descriptor* d = file(fd);
        if (d && d->kind == Descriptor::File)
            log("Z\t" + std::to_string(d->id) + '\t' + std::to_string(length));
    }

    void synced(int fd)
    {
        const Descriptor* d = file(fd);
        if (!d)
            return;
        if (d->kind == Descriptor::File)
            log("S\t" + std::to_string(d->id));
        else
            log("D\t" + d->path);
    }

    void renamed(const std::string& from, const std::string& to)
    {
        const long id = idFor(from);
        if (id == 0)
            return;
        m_names.erase(from);
        m_names[to] = id;
        log("R\t" + from + '\t' + to);
    }

    void removed(const std::string& relative)
    {
        if (idFor(relative) == 0)
            return;
        m_names.erase(relative);
        log("U\t" + relative);
    }

    void linked(long id, const std::string& to)
    {
        if (id == 0)
            return;
        m_names[to] = id;
        log("L\t" + std::to_string(id) + '\t' + to);
    }

    void reported(const void* text, size_t size)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (active() && size > 0)
            log("O\t" + hex(static_cast<const unsigned char*>(text), size));
    }

    void ended()
    {
        if (active())
            log("X");
    }

private:
    Recorder()
    {
        const char* root = getenv("FERNCARD_FS_WATCH");
        const char* logPath = getenv("FERNCARD_FS_LOG");
        if (!root || !logPath)
            return;
        char resolved[4096];
        if (!realpath(root, resolved))
            return;
        m_root = resolved;
        using OpenFn = int (*)(const char*, int, ...);
        m_log = real<OpenFn>("open")(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }

    static std::string normalized(const std::string& path)
    {
        std::string out;
        size_t at = 0;
        while (at < path.size()) {
            size_t end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                const size_t slash = out.rfind('/');
                out.erase(slash == std::string::npos ? 0 : slash);
                continue;
            }
            out += '/' + part;
        }
        return out.empty() ? "/" : out;
    }

    static std::string hex(const unsigned char* data, size_t size)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out(size * 2, '0');
        for (size_t i = 0; i < size; ++i) {
            out[2 * i] = digits[data[i] >> 4];
            out[2 * i + 1] = digits[data[i] & 15];
        }
        return out;
    }

    void log(std::string line)
    {
        line += '\n';
        static const WriteFn write = real<WriteFn>("write");
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = write(m_log, line.data() + done, line.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }

    std::recursive_mutex m_mutex;
    std::string m_root;
    int m_log = -1;
    long m_lastId = 0;
    std::map<std::string, long> m_names;
    std::map<int, Descriptor> m_descriptors;
};

// Runs `call` (the real function) under the recorder's lock, then `record`
// with its result when it succeeded.
template <typename Call, typename Record>
auto recorded(Call call, Record record)
{
    Recorder& recorder = Recorder::instance();
    std::lock_guard<std::recursive_mutex> lock(recorder.mutex());
    const int saved = errno;
    auto result = call();
    const int error = errno;
    if (result >= 0 && recorder.active())
        record(result);
    errno = result >= 0 ? saved : error;
    return result;
}

bool exists(int dirfd, const char* path)
{
    struct stat info;
    return fstatat(dirfd, path, &info, 0) == 0;
}

mode_t modeArgument(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

int openFile(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    using OpenAtFn = int (*)(int, const char*, int, ...);
    const OpenAtFn openat = real<OpenAtFn>(name);
    std::string relative;
    const bool existed = Recorder::instance().watched(dirfd, path, relative) && exists(dirfd, path);
    return recorded([&] { return openat(dirfd, path, flags, mode); },
                    [&](int fd) { Recorder::instance().opened(fd, dirfd, path, flags, existed); });
}

int linkFile(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    using LinkAtFn = int (*)(int, const char*, int, const char*, int);
    static const LinkAtFn linkat = real<LinkAtFn>("linkat");
    Recorder& recorder = Recorder::instance();
    std::lock_guard<std::recursive_mutex> lock(recorder.mutex());
    // The source is a descriptor: linkat(fd, "", ..., AT_EMPTY_PATH), or
    // the link /proc/self/fd/N, as Qt names a file made without a name.
    long id = 0;
    std::string relative;
    if ((flags & AT_EMPTY_PATH) && oldpath && oldpath[0] == '\0') {
        if (const Descriptor* d = recorder.file(olddirfd))
            id = d->id;
    } else if (oldpath && std::strncmp(oldpath, "/proc/self/fd/", 14) == 0) {
        if (const Descriptor* d = recorder.file(std::atoi(oldpath + 14)))
            id = d->id;
    } else if (recorder.watched(olddirfd, oldpath, relative)) {
        id = recorder.idFor(relative);
    }
    const int result = linkat(olddirfd, oldpath, newdirfd, newpath, flags);
    std::string target;
    if (result == 0 && recorder.watched(newdirfd, newpath, target)) {
        const int error = errno;
        recorder.linked(id, target);
        errno = error;
    }
    return result;
}

int renameFile(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags)
{
    using RenameAt2Fn = int (*)(int, const char*, int, const char*, unsigned);
    static const RenameAt2Fn renameat2 = real<RenameAt2Fn>("renameat2");
    Recorder& recorder = Recorder::instance();
    std::lock_guard<std::recursive_mutex> lock(recorder.mutex());
    std::string from, to;
    const bool watched = recorder.watched(olddirfd, oldpath, from) && recorder.watched(newdirfd, newpath, to);
    if (watched)
        recorder.idFor(from); // known before it moves
    const int result = renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
    if (result == 0 && watched) {
        const int error = errno;
        recorder.renamed(from, to);
        errno = error;
    }
    return result;
}

int unlinkFile(int dirfd, const char* path, int flags)
{
    using UnlinkAtFn = int (*)(int, const char*, int);
    static const UnlinkAtFn unlinkat = real<UnlinkAtFn>("unlinkat");
    Recorder& recorder = Recorder::instance();
    std::lock_guard<std::recursive_mutex> lock(recorder.mutex());
    std::string relative;
    const bool watched = !(flags & AT_REMOVEDIR) && recorder.watched(dirfd, path, relative);
    if (watched)
        recorder.idFor(relative);
    const int result = unlinkat(dirfd, path, flags);
    if (result == 0 && watched) {
        const int error = errno;
        recorder.removed(relative);
        errno = error;
    }
    return result;
}

ssize_t writeAt(int fd, const void* data, size_t size, off_t offset, bool positioned)
{
    static const WriteFn write = real<WriteFn>("write");
    using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
    static const PwriteFn pwrite = real<PwriteFn>("pwrite64");
    if (fd == STDOUT_FILENO || fd == STDERR_FILENO)
        Recorder::instance().reported(data, size);
    return recorded([&] { return positioned ? pwrite(fd, data, size, offset) : write(fd, data, size); },
                    [&](ssize_t written) {
                        const off_t at = positioned ? offset : lseek(fd, 0, SEEK_CUR) - written;
                        Recorder::instance().wrote(fd, data, size_t(written), at);
                    });
}

ssize_t writeVector(int fd, const struct iovec* vector, int count, off_t offset, bool positioned)
{
    std::string joined;
    for (int i = 0; i < count; ++i)
        joined.append(static_cast<const char*>(vector[i].iov_base), vector[i].iov_len);
    return writeAt(fd, joined.data(), joined.size(), offset, positioned);
}

__attribute__((destructor)) void processEnded()
{
    Recorder::instance().ended();
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openFile("openat", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openFile("openat64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openFile("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openFile("openat64", dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    return openFile("openat", AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return openFile("openat64", AT_FDCWD, path, flags, 0);
}

int creat(const char* path, mode_t mode)
{
    return openFile("openat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode)
{
    return openFile("openat64", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

ssize_t write(int fd, const void* data, size_t size)
{
    return writeAt(fd, data, size, 0, false);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    return writeAt(fd, data, size, offset, true);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    return writeAt(fd, data, size, offset, true);
}

ssize_t writev(int fd, const struct iovec* vector, int count)
{
    return writeVector(fd, vector, count, 0, false);
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset)
{
    return writeVector(fd, vector, count, offset, true);
}

ssize_t pwritev64(int fd, const struct iovec* vector, int count, off_t offset)
{
    return writeVector(fd, vector, count, offset, true);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    using FwriteFn = size_t (*)(const void*, size_t, size_t, FILE*);
    static const FwriteFn fwrite = real<FwriteFn>("fwrite");
    if (stream == stdout || stream == stderr)
        Recorder::instance().reported(data, size * count);
    return fwrite(data, size, count, stream);
}

int fputs(const char* text, FILE* stream)
{
    using FputsFn = int (*)(const char*, FILE*);
    static const FputsFn fputs = real<FputsFn>("fputs");
    if (stream == stdout || stream == stderr)
        Recorder::instance().reported(text, std::strlen(text));
    return fputs(text, stream);
}

int ftruncate(int fd, off_t length)
{
    using TruncateFn = int (*)(int, off_t);
    static const TruncateFn ftruncate = real<TruncateFn>("ftruncate64");
    return recorded([&] { return ftruncate(fd, length); }, [&](int) { Recorder::instance().resized(fd, length); });
}

int ftruncate64(int fd, off_t length)
{
    return ftruncate(fd, length);
}

int fsync(int fd)
{
    using SyncFn = int (*)(int);
    static const SyncFn fsync = real<SyncFn>("fsync");
    return recorded([&] { return fsync(fd); }, [&](int) { Recorder::instance().synced(fd); });
}

int fdatasync(int fd)
{
    using SyncFn = int (*)(int);
    static const SyncFn fdatasync = real<SyncFn>("fdatasync");
    return recorded([&] { return fdatasync(fd); }, [&](int) { Recorder::instance().synced(fd); });
}

int close(int fd)
{
    using CloseFn = int (*)(int);
    static const CloseFn close = real<CloseFn>("close");
    Recorder& recorder = Recorder::instance();
    std::lock_guard<std::recursive_mutex> lock(recorder.mutex());
    recorder.closed(fd);
    return close(fd);
}

int dup2(int from, int to)
{
    using Dup2Fn = int (*)(int, int);
    static const Dup2Fn dup2 = real<Dup2Fn>("dup2");
    return recorded([&] { return dup2(from, to); }, [&](int fd) { Recorder::instance().duplicated(from, fd); });
}

int dup3(int from, int to, int flags)
{
    using Dup3Fn = int (*)(int, int, int);
    static const Dup3Fn dup3 = real<Dup3Fn>("dup3");
    return recorded([&] { return dup3(from, to, flags); }, [&](int fd) { Recorder::instance().duplicated(from, fd); });
}

int dup(int from)
{
    using DupFn = int (*)(int);
    static const DupFn dup = real<DupFn>("dup");
    return recorded([&] { return dup(from); }, [&](int fd) { Recorder::instance().duplicated(from, fd); });
}

int rename(const char* from, const char* to)
{
    return renameFile(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int renameat(int olddirfd, const char* from, int newdirfd, const char* to)
{
    return renameFile(olddirfd, from, newdirfd, to, 0);
}

int renameat2(int olddirfd, const char* from, int newdirfd, const char* to, unsigned flags)
{
    return renameFile(olddirfd, from, newdirfd, to, flags);
}

int unlink(const char* path)
{
    return unlinkFile(AT_FDCWD, path, 0);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    return unlinkFile(dirfd, path, flags);
}

int link(const char* from, const char* to)
{
    return linkFile(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int olddirfd, const char* from, int newdirfd, const char* to, int flags)
{
    return linkFile(olddirfd, from, newdirfd, to, flags);
}

} // extern "C"
