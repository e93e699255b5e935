#include "contacts/duplicatefinder.h"

#include "contacts/contactstore.h"
#include "contacts/mergehistory.h"
#include "contacts/sqlitefailure.h"
#include "contacts/textfold.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace ferncard {
namespace {

constexpr char RowsSql[] = "SELECT Id, Fname, Lname, Phone, Fax, Email FROM Data ORDER BY Id";
constexpr char AddressSql[] = "SELECT Address FROM Data WHERE Id = ?1";

// How many groups of one single name a contact is tried against; past them
// it starts a group of its own. Only a book with thousands of contacts named
// by one word and nothing else that tells them apart comes near.
constexpr std::size_t SingleNameTries = 256;

// A name folded as sameIgnoringCaseAndAccents compares it: no case, no
// accents, no blanks or line breaks at either end.
std::string foldedName(QByteArrayView utf8)
{
    std::string folded;
    appendFolded(std::string_view(utf8.data(), std::size_t(utf8.size())), folded);
    const std::size_t first = folded.find_first_not_of(" \n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = folded.find_last_not_of(" \n");
    return folded.substr(first, last - first + 1);
}

QString text(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8);
}

std::uint64_t pairKey(std::int32_t a, std::int32_t b)
{
    if (a > b)
        std::swap(a, b);
    return (std::uint64_t(std::uint32_t(a)) << 32) | std::uint32_t(b);
}

// What a contact with a single name brings to the rule that nothing else in
// two such contacts may disagree.
struct SingleNamed {
    int index = 0;
    QString phone, fax, email, address;
    bool addressRead = false;
};

bool disagree(const QString& a, const QString& b, bool (*same)(QStringView, QStringView))
{
    return !a.trimmed().isEmpty() && !b.trimmed().isEmpty() && !same(a, b);
}

} // namespace

bool sameEmailAddress(QStringView a, QStringView b)
{
    const QStringView x = a.trimmed();
    const QStringView y = b.trimmed();
    return !x.isEmpty() && x.compare(y, Qt::CaseInsensitive) == 0;
}

struct DuplicateFinder::State {
    std::vector<std::int32_t> ids;
    QSet<std::uint64_t> notSame;

    // Every key of every contact, its text (led by the key's kind) kept in
    // one buffer: grouping is a sort of these, with no table of keys to
    // grow and search.
    enum Kind : char {
        Name = 'n',     // both names, folded, in a fixed order
        Tail = 't',     // the last nine digits of a number that has them
        National = 's', // the national digits of a number
        Email = 'e',    // the e-mail address, folded
    };
    struct Key {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        int contact = 0;
        bool longNumber = false; // a National key of a number with nine digits or more
    };
    std::string text;
    std::vector<Key> keys;
    std::map<std::string, std::vector<SingleNamed>> singles; // by the one name, folded

    // The contacts of one key, and why. `next` is the bucket its later
    // contacts go to when one was told apart from a contact here.
    struct Bucket {
        std::vector<int> members;
        std::uint8_t reason = 0;
        int next = -1;
    };
    std::vector<Bucket> buckets;

    std::string_view keyText(const Key& key) const { return std::string_view(text).substr(key.offset, key.length); }

    void addKey(Kind kind, std::string_view value, int contact, bool longNumber = false)
    {
        Key key;
        key.offset = std::uint32_t(text.size());
        key.length = std::uint32_t(value.size() + 1);
        key.contact = contact;
        key.longNumber = longNumber;
        text.push_back(kind);
        text.append(value);
        key.hash = std::hash<std::string_view>{}(keyText(key));
        keys.push_back(key);
    }

    bool forbidden(int a, int b) const
    {
        return !notSame.isEmpty() && notSame.contains(pairKey(ids[std::size_t(a)], ids[std::size_t(b)]));
    }

    // Adds contact `i` to bucket `b`, or to the first bucket after it that
    // holds no contact it was told apart from.
    void join(int b, int i)
    {
        for (;;) {
            Bucket& bucket = buckets[std::size_t(b)];
            if (std::find(bucket.members.begin(), bucket.members.end(), i) != bucket.members.end())
                return; // its phone and fax are one number
            const bool apart = !notSame.isEmpty()
                               && std::any_of(bucket.members.begin(), bucket.members.end(),
                                              [&](int other) { return forbidden(i, other); });
            if (!apart) {
                bucket.members.push_back(i);
                return;
            }
            if (bucket.next < 0) {
                const std::uint8_t reason = bucket.reason;
                bucket.next = int(buckets.size());
                buckets.push_back({{i}, reason, -1});
                return;
            }
            b = bucket.next;
        }
    }

    // The contacts of each key, in buckets. A national key ties numbers only
    // where one of them is shorter than nine digits (samePhoneNumber).
    void fileKeys()
    {
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            if (a.hash != b.hash)
                return a.hash < b.hash;
            const int order = keyText(a).compare(keyText(b));
            return order != 0 ? order < 0 : a.contact < b.contact;
        });
        for (std::size_t first = 0; first < keys.size();) {
            std::size_t end = first + 1;
            while (end < keys.size() && keys[end].hash == keys[first].hash
                   && keyText(keys[end]) == keyText(keys[first]))
                ++end;
            const char kind = text[keys[first].offset];
            const bool shortThere =
                kind != National
                || std::any_of(keys.begin() + std::ptrdiff_t(first), keys.begin() + std::ptrdiff_t(end),
                               [](const Key& key) { return !key.longNumber; });
            if (end - first >= 2 && shortThere && keys[end - 1].contact != keys[first].contact) {
                const std::uint8_t reason = kind == Name ? SameName : kind == Email ? SameEmail : SameNumber;
                buckets.push_back({{keys[first].contact}, reason, -1});
                const int bucket = int(buckets.size()) - 1;
                for (std::size_t k = first + 1; k < end; ++k)
                    join(bucket, keys[k].contact);
            }
            first = end;
        }
    }

    // Contacts of one single name: each joins the first bucket all of whose
    // contacts agree with it, else starts one.
    void fileSingleNames(const std::function<QString(std::int32_t)>& address)
    {
        for (auto& [name, contacts] : singles) {
            if (contacts.size() < 2)
                continue;
            const auto addressOf = [&](SingleNamed& c) -> const QString& {
                if (!c.addressRead) {
                    c.address = address ? address(ids[std::size_t(c.index)]) : QString();
                    c.addressRead = true;
                }
                return c.address;
            };
            const auto agree = [&](SingleNamed& x, SingleNamed& y) {
                return !disagree(x.phone, y.phone, &samePhoneNumber) && !disagree(x.fax, y.fax, &samePhoneNumber)
                       && !disagree(x.email, y.email, &sameEmailAddress)
                       && !disagree(addressOf(x), addressOf(y), &sameIgnoringCaseAndAccents)
                       && !forbidden(x.index, y.index);
            };
            std::vector<std::vector<SingleNamed*>> groups;
            for (SingleNamed& contact : contacts) {
                bool placed = false;
                const std::size_t from = groups.size() > SingleNameTries ? groups.size() - SingleNameTries : 0;
                for (std::size_t g = from; g < groups.size() && !placed; ++g) {
                    std::vector<SingleNamed*>& group = groups[g];
                    if (std::all_of(group.begin(), group.end(),
                                    [&](SingleNamed* other) { return agree(contact, *other); })) {
                        group.push_back(&contact);
                        placed = true;
                    }
                }
                if (!placed)
                    groups.push_back({&contact});
            }
            for (const std::vector<SingleNamed*>& group : groups) {
                if (group.size() < 2)
                    continue;
                Bucket bucket;
                bucket.reason = SameName;
                for (const SingleNamed* contact : group)
                    bucket.members.push_back(contact->index);
                buckets.push_back(std::move(bucket));
            }
        }
    }
};

DuplicateFinder::DuplicateFinder()
    : d(std::make_unique<State>())
{
}

DuplicateFinder::~DuplicateFinder() = default;

void DuplicateFinder::setNotSame(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs)
{
    for (const auto& [a, b] : pairs)
        d->notSame.insert(pairKey(a, b));
}

void DuplicateFinder::reserve(int contacts)
{
    d->ids.reserve(std::size_t(contacts));
    d->keys.reserve(std::size_t(contacts) * 3);
    d->text.reserve(std::size_t(contacts) * 40);
}

void DuplicateFinder::add(std::int32_t id, QByteArrayView fname, QByteArrayView lname, QByteArrayView phone,
                          QByteArrayView fax, QByteArrayView email)
{
    const int i = int(d->ids.size());
    d->ids.push_back(id);

    std::string first = foldedName(fname);
    std::string last = foldedName(lname);
    if (!first.empty() && !last.empty()) {
        if (last < first)
            std::swap(first, last); // either order
        first.push_back('\x1f');
        first.append(last);
        d->addKey(State::Name, first, i);
    } else if (!first.empty() || !last.empty()) {
        d->singles[first.empty() ? last : first].push_back({i, text(phone), text(fax), text(email), {}, false});
    }

    for (const QByteArrayView number : {phone, fax}) {
        const PhoneKey key = phoneKey(std::string_view(number.data(), std::size_t(number.size())));
        if (key.digits.empty())
            continue;
        // samePhoneNumber: the last nine digits when both have them, else
        // the national digits.
        const bool longNumber = key.digits.size() >= 9;
        if (longNumber)
            d->addKey(State::Tail, std::string_view(key.digits).substr(key.digits.size() - 9), i);
        if (!key.national.empty())
            d->addKey(State::National, key.national, i, longNumber);
    }

    const QByteArrayView trimmed = email.trimmed();
    if (!trimmed.isEmpty()) {
        if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            d->addKey(State::Email, trimmed.toByteArray().toLower().toStdString(), i);
        else
            d->addKey(State::Email, text(trimmed).toCaseFolded().toStdString(), i);
    }
}

std::vector<DuplicateGroup> DuplicateFinder::groups(const std::function<QString(std::int32_t)>& address)
{
    State& s = *d;
    s.fileKeys();
    s.fileSingleNames(address);

    // The buckets of two contacts or more, their members by ascending Id;
    // buckets of the same contacts are one, with the reasons of both.
    struct Found {
        std::vector<int> members;
        std::vector<std::uint8_t> reasons;
        bool held = false; // another group holds it whole
    };
    std::vector<Found> found;
    for (State::Bucket& bucket : s.buckets)
        std::sort(bucket.members.begin(), bucket.members.end());
    std::sort(s.buckets.begin(), s.buckets.end(),
              [](const State::Bucket& a, const State::Bucket& b) { return a.members < b.members; });
    for (std::size_t b = 0; b < s.buckets.size(); ++b) {
        State::Bucket& bucket = s.buckets[b];
        if (bucket.members.size() < 2)
            continue;
        if (!found.empty() && found.back().members == bucket.members) {
            for (std::uint8_t& reason : found.back().reasons)
                reason |= bucket.reason;
            continue;
        }
        found.push_back({std::move(bucket.members), {}, false});
        found.back().reasons.assign(found.back().members.size(), bucket.reason);
    }

    // A group that a larger one holds whole is left out; its contacts' reasons
    // join the larger one's.
    std::vector<std::pair<int, std::size_t>> groupsOf; // (contact, group), by contact
    for (std::size_t g = 0; g < found.size(); ++g)
        for (const int i : found[g].members)
            groupsOf.emplace_back(i, g);
    std::sort(groupsOf.begin(), groupsOf.end());
    std::vector<std::size_t> order(found.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return found[a].members.size() > found[b].members.size(); });
    for (const std::size_t g : order) {
        Found& small = found[g];
        const auto from =
            std::lower_bound(groupsOf.begin(), groupsOf.end(), std::pair{small.members.front(), std::size_t(0)});
        for (auto it = from; it != groupsOf.end() && it->first == small.members.front(); ++it) {
            Found& large = found[it->second];
            if (it->second == g || large.held || large.members.size() <= small.members.size()
                || !std::includes(large.members.begin(), large.members.end(), small.members.begin(),
                                  small.members.end()))
                continue;
            small.held = true;
            for (std::size_t k = 0; k < small.members.size(); ++k) {
                const auto at = std::lower_bound(large.members.begin(), large.members.end(), small.members[k]);
                large.reasons[std::size_t(at - large.members.begin())] |= small.reasons[k];
            }
            break;
        }
    }

    std::vector<DuplicateGroup> groups;
    for (const Found& group : found) {
        if (group.held)
            continue;
        DuplicateGroup out;
        for (const int i : group.members)
            out.ids.push_back(s.ids[std::size_t(i)]);
        out.reasons = group.reasons;
        groups.push_back(std::move(out));
    }
    return groups; // by their Ids, as the buckets were sorted
}

std::vector<DuplicateGroup> findDuplicates(ContactStore& store)
{
    sqlite3* db = store.connection();
    DuplicateFinder finder;
    finder.setNotSame(MergeHistory(db).notSamePairs());
    {
        Statement count(db, "SELECT max(Id) FROM Data", store.path()); // at once, from the key's end
        if (count.step()) {
            finder.reserve(std::min(sqlite3_column_int(count.get(), 0), 1 << 22));
            count.reset();
        }
    }
    {
        Statement rows(db, RowsSql, store.path());
        sqlite3_stmt* row = rows.get();
        while (rows.step())
            finder.add(sqlite3_column_int(row, 0), columnBytes(row, 1), columnBytes(row, 2), columnBytes(row, 3),
                       columnBytes(row, 4), columnBytes(row, 5));
    }
    Statement address(db, AddressSql, store.path());
    return finder.groups([&](std::int32_t id) {
        address.bindInt(1, id);
        QString text;
        if (address.step()) {
            text = columnText(address.get(), 0);
            address.reset();
        }
        return text;
    });
}

} // namespace ferncard
