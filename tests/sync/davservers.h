#pragma once

// Real CardDAV servers for the sync tests, started by the tests themselves on
// 127.0.0.1 with a free port and a temporary store: Debian's Radicale (with
// htpasswd accounts) and Xandikos (no accounts). Each test program starts
// each server once; every case gets a fresh address book of its own.
//
// Also a scripted HTTP server for what no real server does on purpose:
// redirects elsewhere, huge or broken answers, silence.

#include "sync/carddavclient.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

enum class DavKind { Radicale, Xandikos };

inline const char* davKindName(DavKind kind)
{
    return kind == DavKind::Radicale ? "radicale" : "xandikos";
}

// Makes an address book at `url` named `name` (an extended MKCOL), as `user`;
// false, with the test failed, when the server refuses. The program itself
// never makes one.
inline bool makeAddressBook(const QUrl& url, const QString& user, const QString& password, const QString& name)
{
    const QByteArray body = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<d:mkcol xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav"><d:set><d:prop>
<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype><d:displayname>%1</d:displayname>
</d:prop></d:set></d:mkcol>)")
                                .arg(name.toHtmlEscaped())
                                .toUtf8();

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
    request.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    request.setTransferTimeout(20'000);
    QNetworkReply* reply = network.sendCustomRequest(request, "MKCOL", body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return QTest::qVerify(status == 201 || status == 200, "MKCOL",
                          qPrintable(QStringLiteral("%1 answered %2").arg(url.toString()).arg(status)), __FILE__,
                          __LINE__);
}

// A port nobody listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class DavServer
{
public:
    explicit DavServer(DavKind kind)
        : m_kind(kind)
    {
    }
    ~DavServer() { stop(); }

    DavKind kind() const { return m_kind; }
    bool hasAccounts() const { return m_kind == DavKind::Radicale; }

    // Starts the server (on the same port and store when it ran before).
    // Returns false, with the reason in error(), when it did not come up.
    bool start()
    {
        if (!m_folder.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (m_port == 0)
            m_port = freePort();
        QStringList arguments;
        QString program;
        if (m_kind == DavKind::Radicale) {
            writeFile(QStringLiteral("users"), "ana:secret\nbob:other\ncarl:third\n");
            writeFile(QStringLiteral("radicale.conf"),
                      QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                     "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\nhtpasswd_encryption = plain\n"
                                     "[storage]\nfilesystem_folder = %3\n"
                                     "[logging]\nlevel = warning\n")
                          .arg(m_port)
                          .arg(m_folder.filePath(QStringLiteral("users")), m_folder.filePath(QStringLiteral("store")))
                          .toUtf8());
            // Debian's radicale module belongs to Debian's own Python.
            program = QStringLiteral("/usr/bin/python3");
            arguments << QStringLiteral("-m") << QStringLiteral("radicale") << QStringLiteral("--config")
                      << m_folder.filePath(QStringLiteral("radicale.conf"));
        } else {
            // Xandikos keeps each address book as a git repository; killed in
            // the middle of a write (a test stops it while cards are on their
            // way), it leaves git's lock files behind (the index's, an
            // object's) and refuses every later write that needs them. Its
            // admin would remove them before starting it again.
            QDirIterator locks(m_folder.filePath(QStringLiteral("store")), {QStringLiteral("*.lock")},
                               QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (locks.hasNext())
                QFile::remove(locks.next());
            program = QStringLiteral("xandikos");
            arguments << QStringLiteral("--defaults") << QStringLiteral("-d")
                      << m_folder.filePath(QStringLiteral("store")) << QStringLiteral("-l")
                      << QStringLiteral("127.0.0.1") << QStringLiteral("-p") << QString::number(m_port);
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(m_folder.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10'000))
            return fail(QStringLiteral("%1 did not start: %2").arg(program, m_process->errorString()));
        const QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return true;
            if (m_process->state() != QProcess::Running)
                break;
            QTest::qWait(50);
        }
        return fail(QStringLiteral("%1 is not listening: %2").arg(QLatin1String(davKindName(m_kind)), log()));
    }

    // Stops the server at once, as a crash or a pulled cable would.
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10'000);
        }
        m_process.reset();
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    QUrl root() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("ana"); }
    QString password() const { return QStringLiteral("secret"); }
    QString otherUser() const { return QStringLiteral("bob"); }
    QString otherPassword() const { return QStringLiteral("other"); }

    // Where the user's address books live.
    QString homePath() const
    {
        return m_kind == DavKind::Radicale ? QStringLiteral("/ana/") : QStringLiteral("/user/contacts/");
    }

    // A fresh, empty address book of the main user, named `name` (else
    // "Book" and its number, as its address ends).
    QUrl newCollection(const QString& name = {})
    {
        QUrl url = root();
        url.setPath(homePath() + QStringLiteral("book-%1/").arg(++m_collections));
        makeAddressBook(url, user(), password(), name.isEmpty() ? QStringLiteral("Book %1").arg(m_collections) : name);
        return url;
    }

    // An address book of the other user (Radicale only).
    QUrl otherUsersCollection()
    {
        QUrl url = root();
        url.setPath(QStringLiteral("/bob/private-%1/").arg(++m_collections));
        makeAddressBook(url, otherUser(), otherPassword(), QStringLiteral("Bob's"));
        return url;
    }

    // Where the server keeps its address books on disk.
    QString storePath() const { return m_folder.filePath(QStringLiteral("store")); }

    QString error() const { return m_error; }
    QString log() const
    {
        QFile file(m_folder.filePath(QStringLiteral("server.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        stop();
        return false;
    }
    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(m_folder.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    DavKind m_kind;
    QTemporaryDir m_folder;
    quint16 m_port = 0;
    int m_collections = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};

// Both servers, started once by a test program; each case runs once per
// server, as the "kind" rows of initTestCase_data name them.
class ServerPair
{
public:
    // The global rows; call from initTestCase_data().
    static void addRows()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow(davKindName(DavKind::Radicale)) << int(DavKind::Radicale);
        QTest::newRow(davKindName(DavKind::Xandikos)) << int(DavKind::Xandikos);
    }

    // Starts both; false, with the reason in error(), when one did not come up.
    bool start()
    {
        m_radicale = std::make_unique<DavServer>(DavKind::Radicale);
        m_xandikos = std::make_unique<DavServer>(DavKind::Xandikos);
        if (!m_radicale->start())
            m_error = m_radicale->error();
        else if (!m_xandikos->start())
            m_error = m_xandikos->error();
        return m_error.isEmpty();
    }
    QString error() const { return m_error; }

    void stop()
    {
        m_radicale.reset();
        m_xandikos.reset();
    }

    // The server of the current row, started again if a case stopped it and
    // failed before starting it itself.
    DavServer& current()
    {
        QFETCH_GLOBAL(int, kind);
        DavServer& server = DavKind(kind) == DavKind::Radicale ? *m_radicale : *m_xandikos;
        if (!server.isRunning())
            server.start();
        return server;
    }

private:
    std::unique_ptr<DavServer> m_radicale;
    std::unique_ptr<DavServer> m_xandikos;
    QString m_error;
};

// An HTTP server that answers every request with what `respond` returns,
// and keeps each request it got (head and body) for the test to look at.
class ScriptedServer
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray head; // the request line and headers, raw
        QByteArray body;
        QPointer<QTcpSocket> socket; // to answer it later
    };
    // Returns the raw response, or an empty array to answer later through
    // the request's socket, or never.
    using Responder = std::function<QByteArray(const Request&)>;

    explicit ScriptedServer(Responder respond, const QHostAddress& address = QHostAddress::LocalHost)
        : m_respond(std::move(respond))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QUrl url(const QString& path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3")
                        .arg(m_server.serverAddress().toString())
                        .arg(m_server.serverPort())
                        .arg(path));
    }

    QList<Request> requests;

    static QByteArray response(int status, const QByteArray& body = {}, const QByteArray& headers = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status)
               + " Whatever\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body;
    }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        request.head = buffer.left(end);
        qsizetype length = 0;
        for (const QByteArray& line : request.head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        const QList<QByteArray> words = request.head.left(request.head.indexOf('\r')).split(' ');
        request.method = words.value(0);
        request.path = words.value(1);
        request.socket = socket;
        requests << request;
        const QByteArray answer = m_respond(request);
        if (!answer.isEmpty())
            socket->write(answer);
    }

    QTcpServer m_server;
    Responder m_respond;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// An https server on 127.0.0.1 whose certificate no one vouches for (made
// now, signed by itself), which answers any request: openssl's s_server.
class SelfSignedServer
{
public:
    explicit SelfSignedServer(const QString& openssl)
        : m_openssl(openssl)
    {
    }
    ~SelfSignedServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // False, with the reason in error(), when it did not come up.
    bool start()
    {
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess make;
        make.start(m_openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                               "1", "-subj", "/CN=127.0.0.1"});
        if (!make.waitForFinished(60'000) || make.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(make.readAllStandardError());
            return false;
        }
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_openssl, {"s_server", "-accept", QStringLiteral("127.0.0.1:%1").arg(m_port), "-cert", cert,
                                    "-key", key, "-www", "-quiet"});
        if (!m_process.waitForStarted()) {
            m_error = m_process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(10'000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        m_error = QStringLiteral("openssl s_server is not listening");
        return false;
    }

    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/book/").arg(m_port)); }
    QString error() const { return m_error; }

private:
    QString m_openssl;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// A small card as another client would write it.
inline QByteArray otherClientCard(const QString& uid, const QString& first, const QString& last,
                                  const QByteArray& extra = {})
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + (first + QLatin1Char(' ') + last).toUtf8()
           + "\r\nN:" + last.toUtf8() + ";" + first.toUtf8() + ";;;\r\n" + extra + "END:VCARD\r\n";
}
