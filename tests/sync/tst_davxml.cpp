// The pieces of the CardDAV client that need no server: reading multistatus
// answers (as the two servers we test against write them, and hostile ones),
// the request bodies, the address policy, and the failure messages.

#include "language/synctexts.h"
#include "sync/davxml.h"
#include "sync/serveraddress.h"
#include "sync/syncerror.h"

#include <QTest>
#include <QXmlStreamReader>

using namespace ferncard;
using namespace ferncard::sync;

class TestDavXml : public QObject
{
    Q_OBJECT

private slots:
    void syncCollectionAnswers_data();
    void syncCollectionAnswers();
    void multigetKeepsCardText();
    void discoveryProperties();
    void propstatOtherThan200Ignored();
    void brokenAnswersYieldNothing_data();
    void brokenAnswersYieldNothing();
    void syncTokenError();
    void requestBodiesAreWellFormed();
    void serverAddresses_data();
    void serverAddresses();
    void origins();
    void failureTextsNameServerAndStep_data();
    void failureTextsNameServerAndStep();
    void everyTextInBothLanguages();
};

void TestDavXml::syncCollectionAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    // Radicale: default namespace, token first, removed member as a 404 response.
    QTest::newRow("radicale") << QByteArray(
        "<?xml version='1.0' encoding='utf-8'?>\n<multistatus xmlns=\"DAV:\"><sync-token>http://radicale.org/ns/sync/"
        "b648</sync-token><response><href>/ana/contacts/abc-1.vcf</href><status>HTTP/1.1 404 Not Found</status>"
        "</response><response><href>/ana/contacts/abc-2.vcf</href><propstat><prop><getetag>\"6a84\"</getetag>"
        "</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
    // Xandikos: prefixed namespace, status before prop, token last.
    QTest::newRow("xandikos") << QByteArray(
        "<ns0:multistatus xmlns:ns0=\"DAV:\"><ns0:response><ns0:href>/ana/contacts/abc-2.vcf</ns0:href>"
        "<ns0:propstat><ns0:status>HTTP/1.1 200 OK</ns0:status><ns0:prop><ns0:getetag>\"6a84\"</ns0:getetag>"
        "</ns0:prop></ns0:propstat></ns0:response><ns0:response><ns0:href>/ana/contacts/abc-1.vcf</ns0:href>"
        "<ns0:status>HTTP/1.1 404 Not Found</ns0:status></ns0:response><ns0:sync-token>http://radicale.org/ns/sync/"
        "b648</ns0:sync-token></ns0:multistatus>");
}

void TestDavXml::syncCollectionAnswers()
{
    QFETCH(QByteArray, body);
    const std::optional<MultiStatus> parsed = parseMultiStatus(body);
    QVERIFY(parsed);
    QCOMPARE(parsed->syncToken, QStringLiteral("http://radicale.org/ns/sync/b648"));
    QCOMPARE(parsed->resources.size(), 2);
    for (const DavResource& resource : parsed->resources) {
        if (resource.href.endsWith(QLatin1String("abc-1.vcf"))) {
            QCOMPARE(resource.status, 404);
        } else {
            QCOMPARE(resource.href, QStringLiteral("/ana/contacts/abc-2.vcf"));
            QCOMPARE(resource.etag, QByteArray("\"6a84\""));
            QCOMPARE(resource.status, 0);
        }
    }
}

void TestDavXml::multigetKeepsCardText()
{
    const QByteArray body = "<multistatus xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><response>"
                            "<href>/b/x.vcf</href><propstat><prop><getetag>\"1\"</getetag><CR:address-data>"
                            "BEGIN:VCARD\r\nFN:Jos\xc3\xa9 &amp; Ana &lt;x&gt;\r\nEND:VCARD\r\n</CR:address-data>"
                            "</prop><status>HTTP/1.1 200 OK</status></propstat></response><response>"
                            "<href>/b/y.vcf</href><propstat><prop><getetag>\"2\"</getetag><CR:address-data>"
                            "<![CDATA[BEGIN:VCARD\nNOTE:a<b\nEND:VCARD\n]]></CR:address-data></prop>"
                            "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
    const std::optional<MultiStatus> parsed = parseMultiStatus(body);
    QVERIFY(parsed);
    QCOMPARE(parsed->resources.size(), 2);
    QVERIFY(parsed->resources[0].hasAddressData);
    // XML turns CR LF into LF; the card reader takes any line ending.
    QCOMPARE(parsed->resources[0].addressData, QByteArray("BEGIN:VCARD\nFN:Jos\xc3\xa9 & Ana <x>\nEND:VCARD\n"));
    QCOMPARE(parsed->resources[1].addressData, QByteArray("BEGIN:VCARD\nNOTE:a<b\nEND:VCARD\n"));
}

void TestDavXml::discoveryProperties()
{
    const QByteArray body =
        "<ns0:multistatus xmlns:ns0=\"DAV:\" xmlns:ns1=\"urn:ietf:params:xml:ns:carddav\"><ns0:response>"
        "<ns0:href>/user/</ns0:href><ns0:propstat><ns0:status>HTTP/1.1 200 OK</ns0:status><ns0:prop>"
        "<ns0:resourcetype><ns0:principal /></ns0:resourcetype><ns0:current-user-principal><ns0:href>/user/"
        "</ns0:href></ns0:current-user-principal><ns1:addressbook-home-set><ns0:href>/user/contacts/</ns0:href>"
        "</ns1:addressbook-home-set><ns0:displayname>user</ns0:displayname></ns0:prop></ns0:propstat>"
        "</ns0:response><ns0:response><ns0:href>/user/contacts/addressbook/</ns0:href><ns0:propstat><ns0:status>"
        "HTTP/1.1 200 OK</ns0:status><ns0:prop><ns0:resourcetype><ns0:collection /><ns1:addressbook />"
        "</ns0:resourcetype></ns0:prop></ns0:propstat></ns0:response></ns0:multistatus>";
    const std::optional<MultiStatus> parsed = parseMultiStatus(body);
    QVERIFY(parsed);
    QCOMPARE(parsed->resources.size(), 2);
    const DavResource& principal = parsed->resources[0];
    QCOMPARE(principal.principal, QStringLiteral("/user/"));
    QCOMPARE(principal.homeSets, QStringList{QStringLiteral("/user/contacts/")});
    QCOMPARE(principal.displayName, QStringLiteral("user"));
    QVERIFY(!principal.isAddressBook);
    QVERIFY(parsed->resources[1].isAddressBook);
    QVERIFY(parsed->resources[1].isCollection);
}

void TestDavXml::propstatOtherThan200Ignored()
{
    // Properties the server reports as missing must not read as empty values.
    const QByteArray body = "<multistatus xmlns=\"DAV:\"><response><href>/</href><propstat><prop><resourcetype>"
                            "<collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>"
                            "<propstat><prop><sync-token>bogus</sync-token><getetag>\"x\"</getetag></prop>"
                            "<status>HTTP/1.1 404 Not Found</status></propstat></response></multistatus>";
    const std::optional<MultiStatus> parsed = parseMultiStatus(body);
    QVERIFY(parsed);
    QVERIFY(parsed->resources[0].isCollection);
    QVERIFY(parsed->resources[0].syncToken.isEmpty());
    QVERIFY(parsed->resources[0].etag.isEmpty());
}

void TestDavXml::brokenAnswersYieldNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("html error page") << QByteArray("<html><body>Bad gateway</body></html>");
    QTest::newRow("cut short") << QByteArray("<multistatus xmlns=\"DAV:\"><response><href>/a.vcf</href>");
    QTest::newRow("garbage after the root") << QByteArray("<multistatus xmlns=\"DAV:\"></multistatus><x");
    QTest::newRow("wrong namespace") << QByteArray("<multistatus xmlns=\"urn:other\"></multistatus>");
    QTest::newRow("entity bomb") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
        "<multistatus xmlns=\"DAV:\"><response><href>&f;&f;&f;&f;&f;&f;&f;&f;</href></response></multistatus>");
}

void TestDavXml::brokenAnswersYieldNothing()
{
    QFETCH(QByteArray, body);
    QVERIFY(!parseMultiStatus(body));
}

void TestDavXml::syncTokenError()
{
    QVERIFY(isSyncTokenError("<?xml version='1.0' encoding='utf-8'?>\n<error xmlns=\"DAV:\"><valid-sync-token />"
                             "</error>"));
    QVERIFY(!isSyncTokenError("<error xmlns=\"DAV:\"><need-privileges/></error>"));
    QVERIFY(!isSyncTokenError("500 Internal Server Error"));
}

void TestDavXml::requestBodiesAreWellFormed()
{
    // The token and hrefs are text from outside; they must stay text.
    const QByteArray sync = syncCollectionRequest(QStringLiteral("a<b>&\"c"));
    QVERIFY(sync.contains("<d:sync-collection"));
    QVERIFY(!sync.contains("a<b>"));
    QXmlStreamReader tokenReader(sync);
    QString token;
    while (!tokenReader.atEnd())
        if (tokenReader.readNext() == QXmlStreamReader::StartElement
            && tokenReader.name() == QLatin1String("sync-token"))
            token = tokenReader.readElementText();
    QCOMPARE(token, QStringLiteral("a<b>&\"c"));
    QVERIFY(sync.contains("xmlns:d=\"DAV:\""));
    const QByteArray multiget = multigetRequest({QStringLiteral("/b/1.vcf"), QStringLiteral("/b/<2>.vcf")});
    QVERIFY(multiget.contains("<c:addressbook-multiget"));
    QVERIFY(multiget.contains("<d:href>/b/&lt;2&gt;.vcf</d:href>"));
    for (const QByteArray& body : {discoveryRequest(), etagListingRequest(), sync, multiget}) {
        QXmlStreamReader xml(body);
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), body.constData());
    }
}

void TestDavXml::serverAddresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used"); // empty: refused
    QTest::addColumn<int>("failure");
    const int none = -1;
    const int insecure = int(SyncFailure::InsecureAddress);
    const int bad = int(SyncFailure::BadAddress);
    QTest::newRow("https kept") << "https://dav.example.com/ana/contacts/"
                                << "https://dav.example.com/ana/contacts/" << none;
    QTest::newRow("no scheme means https") << "dav.example.com"
                                           << "https://dav.example.com/" << none;
    QTest::newRow("slash added") << "https://dav.example.com/dav"
                                 << "https://dav.example.com/dav/" << none;
    QTest::newRow("blanks trimmed") << "  https://dav.example.com/  "
                                    << "https://dav.example.com/" << none;
    QTest::newRow("credentials dropped") << "https://ana:secret@dav.example.com/"
                                         << "https://dav.example.com/" << none;
    QTest::newRow("plain http elsewhere") << "http://dav.example.com/"
                                          << "" << insecure;
    QTest::newRow("plain http, credentials too") << "http://ana:pw@dav.example.com/"
                                                 << "" << insecure;
    QTest::newRow("plain http to 127.0.0.1") << "http://127.0.0.1:5232/"
                                             << "http://127.0.0.1:5232/" << none;
    QTest::newRow("plain http to 127.1.2.3") << "http://127.1.2.3/"
                                             << "http://127.1.2.3/" << none;
    QTest::newRow("plain http to localhost") << "http://localhost:8000/x/"
                                             << "http://localhost:8000/x/" << none;
    QTest::newRow("plain http to ::1") << "http://[::1]:8000/"
                                       << "http://[::1]:8000/" << none;
    QTest::newRow("localhost lookalike") << "http://localhost.example.com/"
                                         << "" << insecure;
    QTest::newRow("other scheme") << "ftp://dav.example.com/"
                                  << "" << bad;
    QTest::newRow("no host") << "https:///contacts"
                             << "" << bad;
    QTest::newRow("empty") << ""
                           << "" << bad;
}

void TestDavXml::serverAddresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QFETCH(int, failure);
    try {
        const QUrl url = checkedServerUrl(typed);
        QCOMPARE(url.toString(), used);
        QCOMPARE(failure, -1);
    } catch (const SyncError& error) {
        QCOMPARE(int(error.failure()), failure);
        QVERIFY(used.isEmpty());
        // The message never repeats a password written into the address.
        QVERIFY(!error.text(English).contains(QLatin1String("pw")));
        QVERIFY(!error.text(English).contains(QLatin1String("secret")));
    }
}

void TestDavXml::origins()
{
    QVERIFY(sameOrigin(QUrl("https://a.example/x"), QUrl("https://A.example:443/y")));
    QVERIFY(!sameOrigin(QUrl("https://a.example/"), QUrl("http://a.example/")));
    QVERIFY(!sameOrigin(QUrl("https://a.example/"), QUrl("https://a.example:8443/")));
    QVERIFY(!sameOrigin(QUrl("https://a.example/"), QUrl("https://b.example/")));
    QCOMPARE(serverName(QUrl("https://a.example/x")), QStringLiteral("a.example"));
    QCOMPARE(serverName(QUrl("http://127.0.0.1:5232/")), QStringLiteral("127.0.0.1:5232"));
    QCOMPARE(serverName(QUrl("http://[::1]:80/")), QStringLiteral("[::1]"));
    QCOMPARE(normalizedPath(QUrl("https://a/b%20c/d%40e.vcf")), QStringLiteral("/b c/d@e.vcf"));
}

void TestDavXml::failureTextsNameServerAndStep_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("spanish");
    QTest::newRow("wrong password") << int(SyncFailure::Unauthorized) << int(DavOperation::ListChanges) << 401
                                    << "dav.example.com refused the user name or password.\n"
                                       "This happened while asking the server what changed."
                                    << "dav.example.com rechazó el nombre de usuario o la contraseña.\n"
                                       "Ocurrió al preguntar al servidor qué cambió.";
    QTest::newRow("other user's book") << int(SyncFailure::Forbidden) << int(DavOperation::Upload) << 403
                                       << "dav.example.com refused access to this address book: it belongs to "
                                          "another user, or this user may not change it.\n"
                                          "This happened while sending a contact to the server."
                                       << "dav.example.com rechazó el acceso a esta libreta de direcciones: "
                                          "pertenece a otro usuario, o este usuario no puede cambiarla.\n"
                                          "Ocurrió al enviar un contacto al servidor.";
    QTest::newRow("server error") << int(SyncFailure::HttpError) << int(DavOperation::FetchCards) << 502
                                  << "dav.example.com answered with an error (HTTP status 502).\n"
                                     "This happened while reading contacts from the server."
                                  << "dav.example.com respondió con un error (estado HTTP 502).\n"
                                     "Ocurrió al leer contactos del servidor.";
}

void TestDavXml::failureTextsNameServerAndStep()
{
    QFETCH(int, failure);
    QFETCH(int, operation);
    QFETCH(int, status);
    QFETCH(QString, english);
    QFETCH(QString, spanish);
    const SyncError error(SyncFailure(failure), DavOperation(operation), QStringLiteral("dav.example.com"), status);
    QCOMPARE(error.text(English), english);
    QCOMPARE(error.text(Spanish), spanish);
}

void TestDavXml::everyTextInBothLanguages()
{
    for (int text = int(SyncText::BadAddress); text <= int(SyncText::EmptyField); ++text) {
        QVERIFY2(!SyncTextFor(SyncText(text), English).isEmpty(), qPrintable(QString::number(text)));
        QVERIFY2(!SyncTextFor(SyncText(text), Spanish).isEmpty(), qPrintable(QString::number(text)));
    }
}

QTEST_GUILESS_MAIN(TestDavXml)
#include "tst_davxml.moc"
