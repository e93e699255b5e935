#pragma once

// An SQLite VFS over the system's own that fails one chosen file operation,
// as a full or failing disk would: the n-th write (or sync) after it is
// armed returns the chosen result code, once; everything else passes
// through. While it exists it is SQLite's default VFS, so every connection
// the program opens goes through it. Test code: one at a time per process.

#include <sqlite3.h>

#include <cerrno>

class FailingVfs
{
public:
    enum class Call { Write, Sync };

    FailingVfs()
    {
        sqlite3_initialize();
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        m_vfs = *system;
        m_vfs.zName = "ferncard-failing";
        m_vfs.pAppData = system;
        m_vfs.szOsFile = int(sizeof(File)) + system->szOsFile;
        m_vfs.xOpen = &open;
        m_vfs.pNext = nullptr;
        instance() = this;
        sqlite3_vfs_register(&m_vfs, 1);
    }

    ~FailingVfs()
    {
        sqlite3_vfs_unregister(&m_vfs);
        instance() = nullptr;
    }

    FailingVfs(const FailingVfs&) = delete;
    FailingVfs& operator=(const FailingVfs&) = delete;

    // The `nth` call of `call` from now on returns `code`.
    void arm(Call call, int nth, int code)
    {
        m_call = call;
        m_left = nth;
        m_code = code;
        m_failed = false;
    }
    void disarm() { m_left = 0; }
    // Whether the armed call came and failed.
    bool failed() const { return m_failed; }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
    };

    static FailingVfs*& instance()
    {
        static FailingVfs* vfs = nullptr;
        return vfs;
    }

    static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

    // Whether this call is the one to fail; sets errno as the system would.
    static bool failsNow(Call call)
    {
        FailingVfs* vfs = instance();
        if (!vfs || vfs->m_left == 0 || vfs->m_call != call || --vfs->m_left > 0)
            return false;
        vfs->m_failed = true;
        errno = (vfs->m_code & 0xff) == SQLITE_FULL ? ENOSPC : EIO;
        return true;
    }

    static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<File*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        auto* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
        const int rc = system->xOpen(system, name, shim->real, flags, outFlags);
        shim->base.pMethods = shim->real->pMethods ? &Methods : nullptr;
        return rc;
    }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), data, amount, offset);
    }
    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        if (failsNow(Call::Write))
            return instance()->m_code;
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int sync(sqlite3_file* f, int flags)
    {
        if (failsNow(Call::Sync))
            return instance()->m_code;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
    {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
    {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    }

    static constexpr sqlite3_io_methods Methods = {
        3,
        &close,
        &read,
        &write,
        &truncate,
        &sync,
        &fileSize,
        &lock,
        &unlock,
        &checkReservedLock,
        &fileControl,
        &sectorSize,
        &deviceCharacteristics,
        &shmMap,
        &shmLock,
        &shmBarrier,
        &shmUnmap,
        &fetch,
        &unfetch,
    };

    sqlite3_vfs m_vfs{};
    Call m_call = Call::Write;
    int m_left = 0;
    int m_code = SQLITE_IOERR;
    bool m_failed = false;
};
