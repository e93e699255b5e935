#include "sync/syncerror.h"

#include "language/synctexts.h"

namespace ferncard::sync {
namespace {

SyncText textFor(SyncFailure failure)
{
    switch (failure) {
    case SyncFailure::BadAddress:
        return SyncText::BadAddress;
    case SyncFailure::InsecureAddress:
        return SyncText::InsecureAddress;
    case SyncFailure::Redirected:
        return SyncText::Redirected;
    case SyncFailure::Unauthorized:
        return SyncText::Unauthorized;
    case SyncFailure::Forbidden:
        return SyncText::Forbidden;
    case SyncFailure::NotFound:
        return SyncText::NotFound;
    case SyncFailure::HttpError:
        return SyncText::HttpError;
    case SyncFailure::Network:
        return SyncText::Network;
    case SyncFailure::Timeout:
        return SyncText::Timeout;
    case SyncFailure::Certificate:
        return SyncText::Certificate;
    case SyncFailure::TooLarge:
        return SyncText::TooLarge;
    case SyncFailure::BadResponse:
        return SyncText::BadResponse;
    case SyncFailure::NoAddressBook:
        return SyncText::NoAddressBook;
    case SyncFailure::NotAddressBook:
        return SyncText::NotAddressBook;
    case SyncFailure::SeveralAddressBooks:
        return SyncText::SeveralAddressBooks;
    case SyncFailure::NoSuchAddressBook:
        return SyncText::NoSuchAddressBook;
    case SyncFailure::SameNamedAddressBooks:
        return SyncText::SameNamedAddressBooks;
    case SyncFailure::OtherCollection:
        return SyncText::OtherCollection;
    case SyncFailure::NotBound:
        return SyncText::NotBound;
    case SyncFailure::Cancelled:
        return SyncText::Cancelled;
    case SyncFailure::Store:
        break;
    }
    return SyncText::StoreFailed;
}

SyncText whileDoing(DavOperation operation)
{
    switch (operation) {
    case DavOperation::Connect:
        return SyncText::WhileConnecting;
    case DavOperation::Discover:
        return SyncText::WhileDiscovering;
    case DavOperation::ListChanges:
        return SyncText::WhileListing;
    case DavOperation::FetchCards:
        return SyncText::WhileFetching;
    case DavOperation::Upload:
        return SyncText::WhileUploading;
    case DavOperation::Delete:
        break;
    }
    return SyncText::WhileDeleting;
}

} // namespace

SyncError::SyncError(SyncFailure failure, DavOperation operation, const QString& server, int httpStatus,
                     const QString& detail, const QStringList& addressBooks)
    : std::runtime_error("synchronization failed")
    , m_failure(failure)
    , m_operation(operation)
    , m_server(server)
    , m_httpStatus(httpStatus)
    , m_detail(detail)
    , m_addressBooks(addressBooks)
{
}

QString SyncError::text(LanguageCode code) const
{
    QString text = SyncTextFor(textFor(m_failure), code);
    switch (m_failure) {
    case SyncFailure::HttpError:
        text = text.arg(m_server, QString::number(m_httpStatus));
        if (!m_detail.isEmpty())
            text += QLatin1Char(' ') + SyncTextFor(SyncText::ServerSaid, code).arg(m_detail);
        break;
    case SyncFailure::Redirected:
    case SyncFailure::Network:
    case SyncFailure::Certificate:
    case SyncFailure::TooLarge:
    case SyncFailure::OtherCollection:
        text = text.arg(m_server, m_detail);
        break;
    case SyncFailure::SeveralAddressBooks:
    case SyncFailure::NoSuchAddressBook:
    case SyncFailure::SameNamedAddressBooks:
        // The list is the message's end: the step it failed in goes without saying.
        text = m_failure == SyncFailure::SeveralAddressBooks ? text.arg(m_server) : text.arg(m_server, m_detail);
        for (const QString& book : m_addressBooks)
            text += QStringLiteral("\n  ") + book;
        return text;
    case SyncFailure::NotBound:
    case SyncFailure::Cancelled:
        return text;
    case SyncFailure::Store:
        return text.arg(m_detail);
    default:
        text = text.arg(m_server);
        break;
    }
    if (m_operation != DavOperation::Connect)
        text += QStringLiteral("\n") + SyncTextFor(whileDoing(m_operation), code);
    return text;
}

} // namespace ferncard::sync
