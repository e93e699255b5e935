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
#include <unordered_map>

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
    struct Edge {
        int a, b;
        std::uint8_t reason;
    };

    std::vector<std::int32_t> ids;
    std::vector<int> parent;
    std::vector<Edge> edges;
    QSet<std::uint64_t> notSame;

    // A key's first contact, and (only after a "not the same") the others
    // that could not be tied to it.
    struct Heads {
        int first = -1;
        int more = -1; // into morePool
    };
    std::vector<std::vector<int>> morePool;
    std::unordered_map<std::string, Heads> names;           // both names, folded, in a fixed order
    std::unordered_map<std::string, Heads> tails;           // the last nine digits of numbers that have them
    std::unordered_map<std::string, Heads> shorts;          // the national digits of shorter numbers
    std::vector<std::pair<int, std::string>> longNationals; // of numbers with nine digits or more
    std::unordered_map<std::string, Heads> emails;
    std::map<std::string, std::vector<SingleNamed>> singles; // by the one name, folded

    int find(int i)
    {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }

    bool forbidden(int a, int b) const
    {
        return !notSame.isEmpty() && notSame.contains(pairKey(ids[std::size_t(a)], ids[std::size_t(b)]));
    }

    void tie(int a, int b, std::uint8_t reason)
    {
        edges.push_back({a, b, reason});
        const int ra = find(a);
        const int rb = find(b);
        if (ra != rb)
            parent[std::size_t(std::max(ra, rb))] = std::min(ra, rb);
    }

    // Ties contact `i` to the first contact filed under the same key that
    // the user did not say is another person.
    void file(std::unordered_map<std::string, Heads>& keys, std::string key, int i, std::uint8_t reason)
    {
        Heads& heads = keys[std::move(key)];
        if (heads.first < 0) {
            heads.first = i;
            return;
        }
        if (!forbidden(i, heads.first)) {
            tie(i, heads.first, reason);
            return;
        }
        if (heads.more < 0) {
            heads.more = int(morePool.size());
            morePool.emplace_back();
        }
        std::vector<int>& more = morePool[std::size_t(heads.more)];
        for (const int head : more)
            if (!forbidden(i, head)) {
                tie(i, head, reason);
                return;
            }
        more.push_back(i);
    }

    void tieSingleNames(const std::function<QString(std::int32_t)>& address)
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
            // Each contact joins the first group all of whose members agree
            // with it, else starts one.
            std::vector<std::vector<SingleNamed*>> groups;
            for (SingleNamed& contact : contacts) {
                bool placed = false;
                const std::size_t from = groups.size() > SingleNameTries ? groups.size() - SingleNameTries : 0;
                for (std::size_t g = from; g < groups.size() && !placed; ++g) {
                    std::vector<SingleNamed*>& group = groups[g];
                    if (std::all_of(group.begin(), group.end(),
                                    [&](SingleNamed* other) { return agree(contact, *other); })) {
                        tie(contact.index, group.front()->index, SameName);
                        group.push_back(&contact);
                        placed = true;
                    }
                }
                if (!placed)
                    groups.push_back({&contact});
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

void DuplicateFinder::add(std::int32_t id, QByteArrayView fname, QByteArrayView lname, QByteArrayView phone,
                          QByteArrayView fax, QByteArrayView email)
{
    const int i = int(d->ids.size());
    d->ids.push_back(id);
    d->parent.push_back(i);

    std::string first = foldedName(fname);
    std::string last = foldedName(lname);
    if (!first.empty() && !last.empty()) {
        if (last < first)
            std::swap(first, last); // either order
        d->file(d->names, first + '\x1f' + last, i, SameName);
    } else if (!first.empty() || !last.empty()) {
        d->singles[first.empty() ? last : first].push_back({i, text(phone), text(fax), text(email), {}, false});
    }

    for (const QByteArrayView number : {phone, fax}) {
        PhoneKey key = phoneKey(std::string_view(number.data(), std::size_t(number.size())));
        if (key.digits.empty())
            continue;
        // samePhoneNumber: the last nine digits when both have them, else
        // the national digits.
        if (key.digits.size() >= 9) {
            d->file(d->tails, key.digits.substr(key.digits.size() - 9), i, SameNumber);
            if (!key.national.empty())
                d->longNationals.emplace_back(i, std::move(key.national));
        } else if (!key.national.empty()) {
            d->file(d->shorts, std::move(key.national), i, SameNumber);
        }
    }

    const QString address = text(email).trimmed().toCaseFolded();
    if (!address.isEmpty())
        d->file(d->emails, address.toStdString(), i, SameEmail);
}

std::vector<DuplicateGroup> DuplicateFinder::groups(const std::function<QString(std::int32_t)>& address)
{
    State& s = *d;
    // A number with nine digits or more is one with a shorter number of the
    // same national digits.
    if (!s.shorts.empty())
        for (const auto& [i, national] : s.longNationals) {
            const auto found = s.shorts.find(national);
            if (found != s.shorts.end() && !s.forbidden(i, found->second.first))
                s.tie(i, found->second.first, SameNumber);
        }
    s.tieSingleNames(address);

    // The contacts of each tied set and the ties between them, as lists by
    // the set's first contact (its root), in ascending order.
    const int count = int(s.ids.size());
    const std::size_t n = s.ids.size();
    std::vector<int> root(n);
    std::vector<int> size(n, 0);
    for (int i = 0; i < count; ++i)
        ++size[std::size_t(root[std::size_t(i)] = s.find(i))];
    std::vector<int> firstMember(n, -1);
    std::vector<int> nextMember(n, -1);
    for (int i = count - 1; i >= 0; --i) {
        const int r = root[std::size_t(i)];
        if (size[std::size_t(r)] < 2)
            continue;
        nextMember[std::size_t(i)] = firstMember[std::size_t(r)];
        firstMember[std::size_t(r)] = i;
    }
    std::vector<int> firstEdge(n, -1);
    std::vector<int> nextEdge(s.edges.size(), -1);
    for (int e = 0; e < int(s.edges.size()); ++e) {
        const int r = root[std::size_t(s.edges[std::size_t(e)].a)];
        nextEdge[std::size_t(e)] = firstEdge[std::size_t(r)];
        firstEdge[std::size_t(r)] = e;
    }

    // A set that holds two contacts the user told apart (tied through a
    // third) is split below.
    QSet<int> toSplit;
    if (!s.notSame.isEmpty()) {
        QHash<std::int32_t, int> indexOf;
        for (int i = 0; i < count; ++i)
            indexOf.insert(s.ids[std::size_t(i)], i);
        for (const std::uint64_t pair : std::as_const(s.notSame)) {
            const auto a = indexOf.constFind(std::int32_t(pair >> 32));
            const auto b = indexOf.constFind(std::int32_t(pair & 0xffffffffu));
            if (a != indexOf.cend() && b != indexOf.cend() && root[std::size_t(*a)] == root[std::size_t(*b)])
                toSplit.insert(root[std::size_t(*a)]);
        }
    }

    std::vector<DuplicateGroup> groups;
    const auto addGroup = [&](const std::vector<int>& part, int r) {
        if (part.size() < 2)
            return;
        DuplicateGroup group;
        QHash<int, std::size_t> at;
        for (const int i : part) {
            at.insert(i, group.ids.size());
            group.ids.push_back(s.ids[std::size_t(i)]);
            group.reasons.push_back(0);
        }
        for (int e = firstEdge[std::size_t(r)]; e >= 0; e = nextEdge[std::size_t(e)]) {
            const State::Edge& edge = s.edges[std::size_t(e)];
            const auto a = at.constFind(edge.a);
            const auto b = at.constFind(edge.b);
            if (a == at.cend() || b == at.cend())
                continue;
            group.reasons[*a] |= edge.reason;
            group.reasons[*b] |= edge.reason;
        }
        groups.push_back(std::move(group));
    };
    std::vector<int> set;
    for (int r = 0; r < count; ++r) {
        if (firstMember[std::size_t(r)] < 0)
            continue;
        set.clear();
        for (int i = firstMember[std::size_t(r)]; i >= 0; i = nextMember[std::size_t(i)])
            set.push_back(i);
        if (!toSplit.contains(r)) {
            addGroup(set, r);
            continue;
        }
        // Each contact joins the first part it is tied to that holds no
        // contact it was told apart from; else it starts a part.
        QSet<std::uint64_t> tied;
        for (int e = firstEdge[std::size_t(r)]; e >= 0; e = nextEdge[std::size_t(e)])
            tied.insert(pairKey(s.edges[std::size_t(e)].a, s.edges[std::size_t(e)].b));
        std::vector<std::vector<int>> parts;
        for (const int i : set) {
            std::vector<int>* home = nullptr;
            for (std::vector<int>& part : parts) {
                const bool isTied =
                    std::any_of(part.begin(), part.end(), [&](int j) { return tied.contains(pairKey(i, j)); });
                const bool apart = std::any_of(part.begin(), part.end(), [&](int j) { return s.forbidden(i, j); });
                if (isTied && !apart) {
                    home = &part;
                    break;
                }
            }
            if (home)
                home->push_back(i);
            else
                parts.push_back({i});
        }
        for (const std::vector<int>& part : parts)
            addGroup(part, r);
    }
    std::sort(groups.begin(), groups.end(),
              [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.ids.front() < b.ids.front(); });
    return groups;
}

std::vector<DuplicateGroup> findDuplicates(ContactStore& store)
{
    sqlite3* db = store.connection();
    DuplicateFinder finder;
    finder.setNotSame(MergeHistory(db).notSamePairs());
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
