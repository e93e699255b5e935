#pragma once

// What the reliability tests share: a program folder and a settings folder of
// their own in temporary places, the message boxes answered and recorded, the
// program's ending recorded instead of done, and looks at the files a user
// would find afterwards.

#include "testbook.h"

#include "contacts/contactrecord.h"
#include "language/captions.h"
#include "language/languagesetting.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#ifdef FERNCARD_WITH_WINDOWS
#include "windowfixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#endif

// A settings folder of its own, so no test touches a real user's settings.
// `content` is written as the settings file; a null array writes none.
class SettingsFolder
{
public:
    explicit SettingsFolder(const QByteArray& content = QByteArray("[Config]\nLanguage=1\n"))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        if (content.isNull())
            return;
        QDir(m_dir.path()).mkpath(QStringLiteral("Ferncard"));
        QFile file(filePath());
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    static QByteArray storing(ferncard::LanguageCode code)
    {
        return QByteArray("[Config]\nLanguage=") + QByteArray::number(code) + '\n';
    }

    QString path() const { return m_dir.path(); }
    QString filePath() const { return m_dir.filePath(QStringLiteral("Ferncard/Ferncard.conf")); }

private:
    QTemporaryDir m_dir;
};

// Every entry of a folder, hidden ones included, so that a file left behind
// (a journal, a new book) shows.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// All rows of "Data" by Id, read through a raw connection.
inline std::map<qint64, ferncard::ContactRecord> allRows(const QString& bookPath)
{
    RawBook raw(bookPath);
    std::map<qint64, ferncard::ContactRecord> rows;
    const ferncard::StatementHandle statement =
        raw.prepare("SELECT Id, Fname, Lname, Phone, Fax, Address, Email FROM Data ORDER BY Id");
    sqlite3_stmt* row = statement.get();
    while (row && sqlite3_step(row) == SQLITE_ROW)
        rows[sqlite3_column_int64(row, 0)] =
            ferncard::ContactRecord{RawBook::text(row, 1), RawBook::text(row, 2), RawBook::text(row, 3),
                                    RawBook::text(row, 4), RawBook::text(row, 5), RawBook::text(row, 6)};
    return rows;
}

// Runs `work` in a forked child process, which sends back the bytes `work`
// returns and exits with 0; `work` may instead end the child with an exit
// code of its own (_exit). Returns the bytes of a child that exited with 0;
// otherwise nothing, with the child's wait status in `status`.
inline std::optional<QByteArray> runInChild(const std::function<QByteArray()>& work, int* status)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray bytes = work();
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n <= 0)
                _exit(3);
            sent += n;
        }
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fds[0], chunk, sizeof chunk)) > 0)
        bytes.append(chunk, got);
    ::close(fds[0]);
    ::waitpid(pid, status, 0);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return bytes;
}

// The message about a damaged book, as a user reads it: the book named, and
// the command that checks and repairs it (fernbook on the PATH; nothing in a
// test's temporary path needs quoting).
inline QString damagedBookMessage(const QString& bookPath, ferncard::LanguageCode code)
{
    const QString path = QDir::toNativeSeparators(bookPath);
    return ferncard::MessageText(ferncard::Message::DamagedBook, code)
        .arg(path, QStringLiteral("fernbook check --repair ") + path);
}

// Whether SQLite finds the book sound, read through a connection of its own.
inline bool bookIsSound(const QString& bookPath)
{
    return RawBook(bookPath).scalar("PRAGMA integrity_check") == QLatin1String("ok");
}

#ifdef FERNCARD_WITH_WINDOWS

inline constexpr const char* FieldNames[] = {"Fname", "Lname", "Phone", "Fax", "Address", "Email"};

// Puts texts into the six fields as pasting them does (QTest::keyClicks
// cannot type beyond ASCII): the single-line fields keep at most their
// maximum length, and anything that checks typed input sees it.
inline void typeRecord(const QObject* window, const ferncard::ContactRecord& record)
{
    const QString* texts[] = {&record.Fname, &record.Lname, &record.Phone, &record.Fax, &record.Address, &record.Email};
    for (int i = 0; i < 6; ++i) {
        if (auto* line = named<QLineEdit>(window, FieldNames[i])) {
            line->selectAll();
            line->insert(*texts[i]);
        } else {
            named<QPlainTextEdit>(window, FieldNames[i])->setPlainText(*texts[i]);
        }
    }
}

inline ferncard::ContactRecord shownRecord(const QObject* window)
{
    QString texts[6];
    for (int i = 0; i < 6; ++i) {
        if (auto* line = named<QLineEdit>(window, FieldNames[i]))
            texts[i] = line->text();
        else
            texts[i] = named<QPlainTextEdit>(window, FieldNames[i])->toPlainText();
    }
    return ferncard::ContactRecord{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
}

#endif

namespace ferncard {
// Readable failure output for contacts; long texts are cut.
inline QString describe(const ContactRecord& r)
{
    auto clip = [](const QString& s) { return s.size() > 60 ? s.left(60) + QStringLiteral("...") : s; };
    return QStringLiteral("{%1|%2|%3|%4|%5|%6}")
        .arg(clip(r.Fname), clip(r.Lname), clip(r.Phone), clip(r.Fax), clip(r.Address), clip(r.Email));
}

inline char* toString(const ContactRecord& r)
{
    return QTest::toString(describe(r));
}
} // namespace ferncard
