#pragma once

// A book and an address book on a real server, for the sync tests: contacts
// put into the book as any program would (plain SQL), cards put on the server
// as another client would, and both sides read back as sorted six-value rows.

#include "davservers.h"
#include "testbook.h"

#include "contacts/contactstore.h"
#include "exchange/vcardreader.h"
#include "sync/serveraddress.h"
#include "sync/syncengine.h"

#include <QStringList>

#include <sqlite3.h>

inline QString row(const ferncard::ContactRecord& r)
{
    return QStringList{r.Fname, r.Lname, r.Phone, r.Fax, r.Address, r.Email}.join(QLatin1Char('|'));
}

inline ferncard::ContactRecord person(const QString& first, const QString& last, const QString& phone = {},
                                      const QString& email = {})
{
    return ferncard::ContactRecord{first, last, phone, {}, {}, email};
}

// One side of the sync: the book.
struct SyncBook {
    TestBook book;
    RawBook raw{book.path};

    qint64 add(const ferncard::ContactRecord& record) const { return raw.insert(record); }

    // Changes a field as another program would, behind Ferncard's back.
    void set(qint64 id, const char* field, const QString& value) const
    {
        const QByteArray sql = QByteArray("UPDATE Data SET ") + field + " = ?1 WHERE Id = ?2";
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), sql.constData(), -1, &statement, nullptr);
        const QByteArray text = value.toUtf8();
        sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, id);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    // Deletes as another program would: the row alone.
    void remove(qint64 id) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), "DELETE FROM Data WHERE Id = ?1", -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, id);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }

    qint64 idOf(const QString& first) const
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), "SELECT Id FROM Data WHERE Fname = ?1 ORDER BY Id LIMIT 1", -1, &statement,
                           nullptr);
        const QByteArray text = first.toUtf8();
        sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        const qint64 id = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        return id;
    }

    QStringList rows() const
    {
        QStringList rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), "SELECT Fname, Lname, Phone, Fax, Address, Email FROM Data", -1, &statement,
                           nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList fields;
            for (int i = 0; i < 6; ++i)
                fields << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            rows << fields.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        rows.sort();
        return rows;
    }

    // The schema of "Data" and its indexes, which a sync must never change.
    QString dataSchema() const
    {
        QStringList parts;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw.get(), "SELECT sql FROM sqlite_schema WHERE tbl_name = 'Data' ORDER BY name", -1,
                           &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            parts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return parts.join(QLatin1Char('\n'));
    }
};

// The other side: an address book, reached as another client would.
struct SyncCollection {
    DavServer& server;
    QUrl url;

    explicit SyncCollection(DavServer& server, const QString& name = {})
        : server(server)
        , url(server.newCollection(name))
    {
    }

    ferncard::sync::CardDavClient client() const
    {
        return ferncard::sync::CardDavClient(server.root(), server.user(), server.password());
    }

    QString pathOf(const QString& name) const { return url.path() + name; }

    void put(const QString& name, const QByteArray& card) const
    {
        auto dav = client();
        const auto etag = etagOf(name);
        const ferncard::sync::WriteResult result = dav.put(url, pathOf(name), card, etag);
        QVERIFY2(result.outcome == ferncard::sync::WriteOutcome::Done, qPrintable(QString::number(result.status)));
    }

    // Another client's edit of card `name`: its UID stays, the rest is new.
    void rewrite(const QString& name, const QString& first, const QString& last, const QByteArray& extra = {}) const
    {
        const QByteArray old = cards().value(name);
        const qsizetype start = old.indexOf("\nUID:") + 5;
        QVERIFY2(start > 4, old.constData());
        const QByteArray uid = old.mid(start, old.indexOf('\n', start) - start).trimmed();
        put(name, otherClientCard(QString::fromUtf8(uid), first, last, extra));
    }

    void remove(const QString& name) const
    {
        auto dav = client();
        QCOMPARE(dav.remove(url, pathOf(name), {}).outcome, ferncard::sync::WriteOutcome::Done);
    }

    QByteArray etagOf(const QString& name) const
    {
        auto dav = client();
        for (const ferncard::sync::RemoteMember& member : dav.allMembers(url).members)
            if (member.path == pathOf(name))
                return member.etag;
        return {};
    }

    // Every card's text, by file name.
    QMap<QString, QByteArray> cards() const
    {
        auto dav = client();
        QStringList paths;
        for (const ferncard::sync::RemoteMember& member : dav.allMembers(url).members)
            paths << member.path;
        QMap<QString, QByteArray> cards;
        for (const ferncard::sync::RemoteCard& card : dav.fetch(url, paths).cards)
            cards.insert(card.path.section(QLatin1Char('/'), -1), card.text);
        return cards;
    }

    // The cards as six-value rows, sorted: what a book would hold.
    QStringList rows() const
    {
        QStringList rows;
        for (const QByteArray& card : cards()) {
            const auto mapped = ferncard::exchange::readVCard(card, ferncard::English);
            rows << (mapped ? row(mapped->record) : QStringLiteral("<unreadable>"));
        }
        rows.sort();
        return rows;
    }
};

inline ferncard::sync::SyncOptions optionsFor(const SyncCollection& collection)
{
    ferncard::sync::SyncOptions options;
    options.server = collection.url.toString();
    options.user = collection.server.user();
    options.password = collection.server.password();
    options.timeoutMs = 10'000;
    return options;
}

// One sync of `book` with `collection`, as the window or the command runs it.
inline ferncard::sync::SyncSummary synchronize(const SyncBook& book, const SyncCollection& collection,
                                               std::function<void(int)> hook = {})
{
    ferncard::ContactStore store(book.book.path);
    ferncard::sync::SyncEngine engine(store, optionsFor(collection));
    engine.setRequestHook(std::move(hook));
    return engine.run();
}
