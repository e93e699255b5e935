#pragma once

// The files a power cut can leave behind a workload, from the log of the
// recorder (fsrecorder.cpp): the crash states of a disk without a
// battery-backed cache, in the manner of ALICE and CrashMonkey.
//
// A crash can come after any operation. What was flushed by then is on the
// disk: a file's writes up to its last completed fsync, a name made, moved or
// removed up to the last completed fsync of its folder. Any later operation
// may or may not have reached the disk, in any combination; a write is kept
// or lost whole. The states taken at each point are: none of the later
// operations, all of them (what a killed process leaves), and for each group
// of them (a file's unflushed writes, or one change of a name) all but that
// group and that group alone; for a file's writes also the first half of
// them and all but the last, with the other operations lost or kept. States
// that leave the same files are counted once.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace powercut {

// Path (relative to the watched folder) -> the file's bytes.
using FileSet = std::map<QString, QByteArray>;

struct FsOp {
    char kind = 0; // as in the log: C T W Z S D R U L O X
    long id = 0;
    QString path;      // C U L: the name; R: the old name; D: the folder
    QString to;        // R: the new name
    qint64 offset = 0; // W: where; Z: the new length
    QByteArray data;   // W: the bytes; O: the text

    bool changesFiles() const { return QByteArrayLiteral("CTWZRUL").contains(kind); }
    bool changesNames() const { return kind == 'C' || kind == 'R' || kind == 'U' || kind == 'L'; }
};

inline QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : path.left(slash);
}

// Every regular file under `folder`, by path relative to it.
inline FileSet filesUnder(const QString& folder)
{
    FileSet files;
    const QDir root(folder);
    std::function<void(const QString&)> walk = [&](const QString& relative) {
        const QDir dir(root.filePath(relative));
        for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString path = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
            if (info.isDir()) {
                walk(path);
            } else {
                QFile file(info.filePath());
                files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }
        }
    };
    walk(QString());
    return files;
}

class FsLog
{
public:
    // Reads the recorder's log of a run that started on the files `before`.
    FsLog(const QString& logPath, const FileSet& before)
    {
        for (const auto& [path, bytes] : before) {
            const long id = --m_lastInitialId;
            m_initialNames[path] = id;
            m_initialContents[id] = bytes;
        }
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().chopped(1).split('\t');
            if (fields.isEmpty() || fields.first().size() != 1)
                continue;
            FsOp op;
            op.kind = fields.at(0).at(0);
            auto field = [&](int i) { return fields.value(i); };
            switch (op.kind) {
            case 'E': { // a file that was there: its first number is the recorder's now
                const QString path = QString::fromUtf8(field(2));
                const long id = field(1).toLong();
                if (m_initialNames.count(path)) {
                    m_initialContents[id] = m_initialContents[m_initialNames[path]];
                    m_initialNames[path] = id;
                }
                continue;
            }
            case 'C':
            case 'L':
                op.id = field(1).toLong();
                op.path = QString::fromUtf8(field(2));
                break;
            case 'T':
            case 'S':
                op.id = field(1).toLong();
                break;
            case 'W':
                op.id = field(1).toLong();
                op.offset = field(2).toLongLong();
                op.data = QByteArray::fromHex(field(3));
                break;
            case 'Z':
                op.id = field(1).toLong();
                op.offset = field(2).toLongLong();
                break;
            case 'D':
            case 'U':
                op.path = QString::fromUtf8(field(1));
                break;
            case 'R':
                op.path = QString::fromUtf8(field(1));
                op.to = QString::fromUtf8(field(2));
                break;
            case 'O':
                op.data = QByteArray::fromHex(field(1));
                break;
            case 'X':
                break;
            default:
                continue;
            }
            m_ops.push_back(op);
        }
    }

    const std::vector<FsOp>& ops() const { return m_ops; }

    // Where the workload reported success: the first text on its output
    // (success is reported before any later operation), or its normal end.
    int reportedAt(bool byOutput) const
    {
        for (int i = 0; i < int(m_ops.size()); ++i)
            if (m_ops[std::size_t(i)].kind == (byOutput ? 'O' : 'X'))
                return i;
        return -1;
    }

    // How often operations of `kind` occur, for the figures.
    int count(char kind) const
    {
        int n = 0;
        for (const FsOp& op : m_ops)
            n += op.kind == kind;
        return n;
    }

    // The files with the operations before `point` for which `include` holds.
    FileSet apply(int point, const std::function<bool(int)>& include) const
    {
        std::map<QString, long> names = m_initialNames;
        std::map<long, QByteArray> contents = m_initialContents;
        for (int i = 0; i < point; ++i) {
            const FsOp& op = m_ops[std::size_t(i)];
            if (!op.changesFiles() || !include(i))
                continue;
            switch (op.kind) {
            case 'C':
                contents[op.id] = QByteArray();
                names[op.path] = op.id;
                break;
            case 'T':
                contents[op.id] = QByteArray();
                break;
            case 'W': {
                QByteArray& bytes = contents[op.id];
                if (bytes.size() < op.offset + op.data.size())
                    bytes.resize(op.offset + op.data.size(), '\0');
                bytes.replace(op.offset, op.data.size(), op.data);
                break;
            }
            case 'Z':
                contents[op.id].resize(op.offset, '\0');
                break;
            case 'R': {
                const auto found = names.find(op.path);
                if (found != names.end()) {
                    const long id = found->second;
                    names.erase(found);
                    names[op.to] = id;
                }
                break;
            }
            case 'U':
                names.erase(op.path);
                break;
            case 'L':
                names[op.path] = op.id;
                break;
            }
        }
        FileSet files;
        for (const auto& [path, id] : names)
            files[path] = contents[id];
        return files;
    }

private:
    std::vector<FsOp> m_ops;
    std::map<QString, long> m_initialNames;
    std::map<long, QByteArray> m_initialContents;
    long m_lastInitialId = 0;
};

struct CrashState {
    FileSet files;
    bool afterReport = false; // the workload had reported success by then
    QString how;              // which operations it keeps, for messages
};

// The crash states of the run in `log`, each distinct set of files once;
// success was reported at the operation `reportedAt`. `taken` counts the
// states before those that leave the same files were merged.
inline std::vector<CrashState> crashStates(const FsLog& log, int reportedAt, int* taken = nullptr)
{
    const std::vector<FsOp>& ops = log.ops();
    const int n = int(ops.size());
    // The operation whose completion puts each operation on the disk for
    // good (n: none in the run).
    std::vector<int> flushedBy(std::size_t(n), n);
    for (int i = 0; i < n; ++i) {
        const FsOp& op = ops[std::size_t(i)];
        if (!op.changesFiles())
            continue;
        auto firstAfter = [&](auto matches) {
            for (int j = i + 1; j < n; ++j)
                if (matches(ops[std::size_t(j)]))
                    return j;
            return n;
        };
        auto folderFlush = [&](const QString& folder) {
            return firstAfter([&](const FsOp& later) { return later.kind == 'D' && later.path == folder; });
        };
        if (!op.changesNames())
            flushedBy[std::size_t(i)] =
                firstAfter([&](const FsOp& later) { return later.kind == 'S' && later.id == op.id; });
        else if (op.kind == 'R')
            flushedBy[std::size_t(i)] = std::max(folderFlush(folderOf(op.path)), folderFlush(folderOf(op.to)));
        else
            flushedBy[std::size_t(i)] = folderFlush(folderOf(op.path));
    }
    // A file's unflushed writes go together; each change of a name alone.
    auto groupOf = [&](int i) {
        const FsOp& op = ops[std::size_t(i)];
        return op.changesNames() ? QStringLiteral("name %1").arg(i) : QStringLiteral("file %1").arg(op.id);
    };
    auto describeOp = [&](int i) {
        const FsOp& op = ops[std::size_t(i)];
        switch (op.kind) {
        case 'C':
            return QStringLiteral("create %1").arg(op.path);
        case 'R':
            return QStringLiteral("rename %1 to %2").arg(op.path, op.to);
        case 'U':
            return QStringLiteral("unlink %1").arg(op.path);
        case 'L':
            return QStringLiteral("link %1").arg(op.path);
        default:
            return QStringLiteral("writes to file %1").arg(op.id);
        }
    };

    if (taken)
        *taken = 0;
    std::vector<CrashState> states;
    QSet<QByteArray> seen;
    auto add = [&](int point, const std::function<bool(int)>& include, const QString& how) {
        if (taken)
            ++*taken;
        CrashState state{log.apply(point, include), point > reportedAt && reportedAt >= 0, how};
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(state.afterReport ? QByteArrayView("after") : QByteArrayView("before"));
        for (const auto& [path, bytes] : state.files) {
            hash.addData(path.toUtf8());
            hash.addData(QByteArray::number(bytes.size()));
            hash.addData(bytes);
        }
        if (!seen.contains(hash.result())) {
            seen.insert(hash.result());
            states.push_back(std::move(state));
        }
    };
    for (int point = 0; point <= n; ++point) {
        std::vector<int> pending;
        std::vector<QString> groups;
        for (int i = 0; i < point; ++i) {
            if (ops[std::size_t(i)].changesFiles() && flushedBy[std::size_t(i)] >= point) {
                pending.push_back(i);
                const QString group = groupOf(i);
                if (std::find(groups.begin(), groups.end(), group) == groups.end())
                    groups.push_back(group);
            }
        }
        auto durable = [&, point](int i) { return flushedBy[std::size_t(i)] < point; };
        const QString at = QStringLiteral("crash after operation %1 of %2").arg(point).arg(n);
        add(point, durable, at + QStringLiteral(", only what was flushed"));
        add(
            point, [](int) { return true; }, at + QStringLiteral(", everything"));
        for (const QString& group : groups) {
            std::vector<int> members;
            for (int i : pending)
                if (groupOf(i) == group)
                    members.push_back(i);
            const QString what = describeOp(members.front());
            add(
                point, [&](int i) { return durable(i) || groupOf(i) != group; },
                at + QStringLiteral(", all but: ") + what);
            add(
                point, [&](int i) { return durable(i) || groupOf(i) == group; },
                at + QStringLiteral(", flushed and only: ") + what);
            // A file's writes that reached the disk in part: its first half,
            // or all but its last, with the other operations lost or kept.
            const std::size_t m = members.size();
            for (const std::size_t kept : {m / 2, m - 1}) {
                if (kept == 0 || kept >= m) // m == 2 repeats a state, counted once
                    continue;
                const int last = members[kept - 1];
                auto partOf = [&, last](int i) { return groupOf(i) == group && i <= last; };
                const QString part = QStringLiteral("%1 of %2 %3").arg(kept).arg(m).arg(what);
                add(
                    point, [&](int i) { return durable(i) || partOf(i); },
                    at + QStringLiteral(", flushed and only ") + part);
                add(
                    point, [&](int i) { return durable(i) || groupOf(i) != group || partOf(i); },
                    at + QStringLiteral(", all but the rest of ") + part);
            }
        }
    }
    return states;
}

// Writes `files` into the empty folder `folder`, every file dated an hour
// back (a power cut and a restart lie between the writes and the next run).
inline bool writeFiles(const QString& folder, const FileSet& files, const QStringList& folders)
{
    const QDir root(folder);
    for (const QString& sub : folders)
        if (!root.mkpath(sub))
            return false;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    for (const auto& [path, bytes] : files) {
        root.mkpath(folderOf(path));
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.setFileTime(before, QFileDevice::FileModificationTime);
        file.setFileTime(before, QFileDevice::FileAccessTime);
    }
    return true;
}

} // namespace powercut
