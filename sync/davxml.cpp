#include "sync/davxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ferncard::sync {
namespace {

const QString DavNs = QStringLiteral("DAV:");
const QString CardDavNs = QStringLiteral("urn:ietf:params:xml:ns:carddav");

bool is(const QXmlStreamReader& xml, const QString& ns, QLatin1String name)
{
    return xml.namespaceUri() == ns && xml.name() == name;
}

// The <href> children of the element the reader stands on.
QStringList readHrefs(QXmlStreamReader& xml)
{
    QStringList hrefs;
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("href")))
            hrefs << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else
            xml.skipCurrentElement();
    }
    return hrefs;
}

void readResourceType(QXmlStreamReader& xml, DavResource& resource)
{
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("collection")))
            resource.isCollection = true;
        else if (is(xml, CardDavNs, QLatin1String("addressbook")))
            resource.isAddressBook = true;
        xml.skipCurrentElement();
    }
}

// Reads one <prop> into `into`.
void readProp(QXmlStreamReader& xml, DavResource& into)
{
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("getetag"))) {
            into.etag = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toUtf8();
        } else if (is(xml, CardDavNs, QLatin1String("address-data"))) {
            into.hasAddressData = true;
            into.addressData = xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
        } else if (is(xml, DavNs, QLatin1String("resourcetype"))) {
            readResourceType(xml, into);
        } else if (is(xml, DavNs, QLatin1String("displayname"))) {
            into.displayName = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (is(xml, DavNs, QLatin1String("current-user-principal"))) {
            const QStringList hrefs = readHrefs(xml);
            if (!hrefs.isEmpty())
                into.principal = hrefs.first();
        } else if (is(xml, CardDavNs, QLatin1String("addressbook-home-set"))) {
            into.homeSets = readHrefs(xml);
        } else if (is(xml, DavNs, QLatin1String("sync-token"))) {
            into.syncToken = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Reads one <propstat>; its properties count only with a 2xx status.
void readPropstat(QXmlStreamReader& xml, DavResource& resource)
{
    DavResource found;
    int status = 0;
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("prop")))
            readProp(xml, found);
        else if (is(xml, DavNs, QLatin1String("status")))
            status = statusOfLine(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else
            xml.skipCurrentElement();
    }
    if (status < 200 || status > 299)
        return;
    if (!found.etag.isEmpty())
        resource.etag = found.etag;
    if (found.hasAddressData) {
        resource.hasAddressData = true;
        resource.addressData = found.addressData;
    }
    resource.isCollection |= found.isCollection;
    resource.isAddressBook |= found.isAddressBook;
    if (!found.displayName.isEmpty())
        resource.displayName = found.displayName;
    if (!found.principal.isEmpty())
        resource.principal = found.principal;
    if (!found.homeSets.isEmpty())
        resource.homeSets = found.homeSets;
    if (!found.syncToken.isEmpty())
        resource.syncToken = found.syncToken;
}

DavResource readResponse(QXmlStreamReader& xml)
{
    DavResource resource;
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("href")))
            resource.href = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (is(xml, DavNs, QLatin1String("status")))
            resource.status = statusOfLine(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (is(xml, DavNs, QLatin1String("propstat")))
            readPropstat(xml, resource);
        else
            xml.skipCurrentElement();
    }
    return resource;
}

class Writer
{
public:
    Writer()
        : m_xml(&m_body)
    {
        m_xml.writeStartDocument();
        m_xml.writeNamespace(DavNs, QStringLiteral("d"));
        m_xml.writeNamespace(CardDavNs, QStringLiteral("c"));
    }
    QXmlStreamWriter& xml() { return m_xml; }
    QByteArray finish()
    {
        m_xml.writeEndDocument();
        return m_body;
    }

private:
    QByteArray m_body;
    QXmlStreamWriter m_xml;
};

} // namespace

int statusOfLine(const QString& line)
{
    // "HTTP/1.1 404 Not Found": the code is the second word.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    if (words.size() < 2)
        return 0;
    bool ok = false;
    const int code = words.at(1).toInt(&ok);
    return ok && code >= 100 && code <= 599 ? code : 0;
}

std::optional<MultiStatus> parseMultiStatus(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    MultiStatus result;
    if (!xml.readNextStartElement() || !is(xml, DavNs, QLatin1String("multistatus")))
        return std::nullopt;
    while (xml.readNextStartElement()) {
        if (is(xml, DavNs, QLatin1String("response")))
            result.resources << readResponse(xml);
        else if (is(xml, DavNs, QLatin1String("sync-token")))
            result.syncToken = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else
            xml.skipCurrentElement();
    }
    // Anything after the root must still be well-formed to the end.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return result;
}

bool isSyncTokenError(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && is(xml, DavNs, QLatin1String("valid-sync-token")))
            return true;
    }
    return false;
}

QByteArray discoveryRequest()
{
    Writer w;
    QXmlStreamWriter& x = w.xml();
    x.writeStartElement(DavNs, QStringLiteral("propfind"));
    x.writeStartElement(DavNs, QStringLiteral("prop"));
    x.writeEmptyElement(DavNs, QStringLiteral("resourcetype"));
    x.writeEmptyElement(DavNs, QStringLiteral("displayname"));
    x.writeEmptyElement(DavNs, QStringLiteral("current-user-principal"));
    x.writeEmptyElement(CardDavNs, QStringLiteral("addressbook-home-set"));
    x.writeEndElement();
    x.writeEndElement();
    return w.finish();
}

QByteArray etagListingRequest()
{
    Writer w;
    QXmlStreamWriter& x = w.xml();
    x.writeStartElement(DavNs, QStringLiteral("propfind"));
    x.writeStartElement(DavNs, QStringLiteral("prop"));
    x.writeEmptyElement(DavNs, QStringLiteral("resourcetype"));
    x.writeEmptyElement(DavNs, QStringLiteral("getetag"));
    x.writeEmptyElement(DavNs, QStringLiteral("sync-token"));
    x.writeEndElement();
    x.writeEndElement();
    return w.finish();
}

QByteArray syncCollectionRequest(const QString& token)
{
    Writer w;
    QXmlStreamWriter& x = w.xml();
    x.writeStartElement(DavNs, QStringLiteral("sync-collection"));
    x.writeTextElement(DavNs, QStringLiteral("sync-token"), token);
    x.writeTextElement(DavNs, QStringLiteral("sync-level"), QStringLiteral("1"));
    x.writeStartElement(DavNs, QStringLiteral("prop"));
    x.writeEmptyElement(DavNs, QStringLiteral("getetag"));
    x.writeEndElement();
    x.writeEndElement();
    return w.finish();
}

QByteArray multigetRequest(const QStringList& hrefs)
{
    Writer w;
    QXmlStreamWriter& x = w.xml();
    x.writeStartElement(CardDavNs, QStringLiteral("addressbook-multiget"));
    x.writeStartElement(DavNs, QStringLiteral("prop"));
    x.writeEmptyElement(DavNs, QStringLiteral("getetag"));
    x.writeEmptyElement(CardDavNs, QStringLiteral("address-data"));
    x.writeEndElement();
    for (const QString& href : hrefs)
        x.writeTextElement(DavNs, QStringLiteral("href"), href);
    x.writeEndElement();
    return w.finish();
}

} // namespace ferncard::sync
