#pragma once

// A kept card's properties written for a card of either version: as they
// came when the versions agree and nothing changed, else converted where 3.0
// and 4.0 differ (RFC 2426, RFC 6350 and its appendix A): parameters (PREF
// and TYPE=pref, LABEL, TYPE=INTERNET, the types and parameters one version
// lacks), values (tel: URIs, dates without a year, GEO, binary values as
// data: URIs or ENCODING=b) and the properties one version lacks. Used by
// the vCard writer.

#include "exchange/vcardparser.h"
#include "exchange/vcardversion.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace ferncard::exchange {

// What changes in a property's parameters besides its version's.
struct ParamChange {
    bool dropValue = false; // VALUE= no longer fits the value written
    bool dropLabel = false; // an ADR whose LABEL= no longer fits its components
    bool setTypes = false;  // TYPE words replaced by `types`
    std::uint32_t types = 0;
    QByteArray addLabel; // 4.0: a LABEL= parameter to add (escaped, unquoted)

    bool any() const { return dropValue || dropLabel || setTypes || !addLabel.isEmpty(); }
};

// Appends one property's line to `out`, folded at 75 octets.
void writeProperty(QByteArray& out, QByteArrayView group, QByteArrayView name, QByteArrayView params,
                   QByteArrayView value);

// Writes property `p` of a kept card of version `from` for a card of `to`:
// as it came when the versions agree and nothing changes, else converted;
// nothing for a property `to` has no place for.
void writeKept(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to, ParamChange change = {});

// Writes `p` with a new `value` (escaped already): its group, its name and
// its parameters converted for `to`, with `change`.
void writeChanged(QByteArray& out, const Property& p, VCardVersion from, VCardVersion to, const ParamChange& change,
                  QByteArrayView value);

// A LABEL property's text as the value of a 4.0 LABEL= parameter, unquoted.
QByteArray labelParameter(const Property& label, VCardVersion from);

// A 2.1 or 3.0 LABEL property of no address, for 4.0: an empty ADR that
// carries it as its LABEL= parameter.
void writeLabelAsAddress(QByteArray& out, const Property& label, VCardVersion from);

} // namespace ferncard::exchange
