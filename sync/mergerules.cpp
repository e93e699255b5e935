#include "sync/mergerules.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace ferncard::sync {
namespace {

// Lines of the middle part of two texts compared in full; past this many
// pairs the middle part counts as changed as a whole, so that no box, however
// long, makes a sync stall.
constexpr qsizetype MaxComparedPairs = 4'000'000;

// For each line of `base`, the line of `other` it is matched with by a
// longest common subsequence, or -1. Matches only ever go forward.
std::vector<qsizetype> matchLines(const QStringList& base, const QStringList& other)
{
    std::vector<qsizetype> match(std::size_t(base.size()), -1);
    qsizetype head = 0;
    while (head < base.size() && head < other.size() && base.at(head) == other.at(head)) {
        match[std::size_t(head)] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < base.size() - head && tail < other.size() - head
           && base.at(base.size() - 1 - tail) == other.at(other.size() - 1 - tail)) {
        match[std::size_t(base.size() - 1 - tail)] = other.size() - 1 - tail;
        ++tail;
    }
    const qsizetype n = base.size() - head - tail;
    const qsizetype m = other.size() - head - tail;
    if (n == 0 || m == 0 || n * m > MaxComparedPairs)
        return match;
    // length[i][j]: the longest common subsequence of the middle parts from
    // base line i and other line j on.
    std::vector<std::uint32_t> length(std::size_t((n + 1) * (m + 1)), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> std::uint32_t& { return length[std::size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) =
                base.at(head + i) == other.at(head + j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (base.at(head + i) == other.at(head + j)) {
            match[std::size_t(head + i)] = head + j;
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

// One side's change to a run of the agreed lines: lines [start, end) of the
// agreed text became `lines` (start == end: lines added before line start).
struct Hunk {
    qsizetype start = 0;
    qsizetype end = 0;
    QStringList lines;
    bool local = false;

    bool adds() const { return start == end; }
};

// The changes that turn `base` into `other`, given the matching of their
// lines, in order; two of them always have a kept line between them.
std::vector<Hunk> hunksOf(const QStringList& base, const QStringList& other, const std::vector<qsizetype>& match,
                          bool local)
{
    std::vector<Hunk> hunks;
    qsizetype i = 0, j = 0;
    for (;;) {
        qsizetype next = i;
        while (next < base.size() && match[std::size_t(next)] < 0)
            ++next;
        const qsizetype otherNext = next < base.size() ? match[std::size_t(next)] : other.size();
        if (next > i || otherNext > j)
            hunks.push_back(Hunk{i, next, other.mid(j, otherNext - j), local});
        if (next == base.size())
            return hunks;
        i = next + 1;
        j = otherNext + 1;
    }
}

QStringList linesOf(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The agreed text with the book's line edits and the server's merged (see
// mergeChanges). Two changes meet when they change a line in common, when
// one adds lines strictly inside the run the other changes, or when both add
// lines at the same place; changes that only border each other do not.
QString mergeLines(const QString& agreed, const QString& local, const QString& server)
{
    if (local == agreed || local == server)
        return server;
    if (server == agreed)
        return local;
    const QStringList a = linesOf(agreed);
    const QStringList l = linesOf(local);
    const QStringList s = linesOf(server);
    std::vector<Hunk> hunks = hunksOf(a, l, matchLines(a, l), true);
    for (Hunk& hunk : hunksOf(a, s, matchLines(a, s), false))
        hunks.push_back(std::move(hunk));
    std::stable_sort(hunks.begin(), hunks.end(), [](const Hunk& x, const Hunk& y) {
        return x.start != y.start ? x.start < y.start : x.end < y.end;
    });

    QStringList merged;
    qsizetype at = 0; // the next agreed line not yet placed
    // Places `group`, changes that meet, over the agreed lines they cover.
    const auto place = [&](const std::vector<const Hunk*>& group) {
        qsizetype start = group.front()->start, end = 0;
        bool local = false, server = false;
        for (const Hunk* hunk : group) {
            end = std::max(end, hunk->end);
            (hunk->local ? local : server) = true;
        }
        merged << a.mid(at, start - at);
        std::vector<const Hunk*> taken;
        if (local && server && group.size() == 2 && group[0]->start == group[1]->start && group[0]->end == group[1]->end
            && group[0]->lines == group[1]->lines) {
            taken = {group[0]}; // the same change on both sides
        } else if (local && server && group.size() == 2 && group[0]->adds() && group[1]->adds()) {
            // Both added lines here: the server's, then the book's.
            const Hunk* mine = group[0]->local ? group[0] : group[1];
            const Hunk* theirs = group[0]->local ? group[1] : group[0];
            merged << theirs->lines << mine->lines;
            at = end;
            return;
        } else {
            // One side's changes; or both changed the same lines, where the
            // book's stand.
            for (const Hunk* hunk : group)
                if (hunk->local == local)
                    taken.push_back(hunk);
        }
        qsizetype from = start;
        for (const Hunk* hunk : taken) {
            merged << a.mid(from, hunk->start - from) << hunk->lines;
            from = hunk->end;
        }
        merged << a.mid(from, end - from);
        at = end;
    };

    std::vector<const Hunk*> group;
    qsizetype changedTo = 0; // the end of the lines the group's changes cover
    qsizetype addsAt = -1;   // where the group's last adding change adds
    for (const Hunk& hunk : hunks) {
        // Sorted so, every change in the group starts at or before this one,
        // and those that start where it does add lines.
        const bool meets = !group.empty() && (hunk.start < changedTo || (hunk.adds() && hunk.start == addsAt));
        if (!group.empty() && !meets) {
            place(group);
            group.clear();
            changedTo = 0;
            addsAt = -1;
        }
        group.push_back(&hunk);
        if (hunk.adds())
            addsAt = hunk.start;
        else
            changedTo = std::max(changedTo, hunk.end);
    }
    if (!group.empty())
        place(group);
    merged << a.mid(at);
    return merged.join(QLatin1Char('\n'));
}

} // namespace

ContactRecord mergeChanges(const ContactRecord& agreed, const ContactRecord& local, const ContactRecord& server)
{
    const auto field = [](const QString& was, const QString& mine, const QString& theirs) {
        return mine == was ? theirs : mine;
    };
    return ContactRecord{
        field(agreed.Fname, local.Fname, server.Fname),
        field(agreed.Lname, local.Lname, server.Lname),
        field(agreed.Phone, local.Phone, server.Phone),
        field(agreed.Fax, local.Fax, server.Fax),
        mergeLines(agreed.Address, local.Address, server.Address),
        field(agreed.Email, local.Email, server.Email),
    };
}

MergePlan planMerge(const ContactVersions& versions)
{
    using Book = MergePlan::Book;
    MergePlan plan;
    const std::optional<ContactRecord> agreed = versions.paired ? versions.agreed : std::nullopt;

    if (!versions.server) {
        // Deleted on the server (or never there).
        plan.pairing = MergePlan::Pairing::Drop;
        if (!versions.local)
            return plan; // deleted on both sides
        if (agreed && *versions.local == *agreed) {
            plan.book = Book::Remove;
            return plan;
        }
        // Changed here since: the change wins, and the contact goes back to
        // the server as a new card.
        if (agreed)
            plan.report = MergePlan::Report::ChangeWon;
        return plan;
    }
    const ContactRecord& server = *versions.server;

    if (!versions.local) {
        if (versions.paired && agreed && server == *agreed) {
            // Deleted here, unchanged there: the deletion goes on.
            plan.pairing = MergePlan::Pairing::AwaitDeletion;
            return plan;
        }
        // A card new to the book; or deleted here and changed (or never
        // confirmed) there, where the server's version wins and comes back.
        plan.book = Book::Add;
        plan.record = server;
        if (versions.paired)
            plan.report = MergePlan::Report::ChangeWon;
        return plan;
    }
    const ContactRecord& local = *versions.local;

    const bool changedHere = !agreed || local != *agreed;
    if (!changedHere || local == server) {
        if (local != server) {
            plan.book = Book::Write;
            plan.record = server;
        }
    } else if (agreed && server == *agreed) {
        // Only what the six fields do not show changed there: the change
        // made here goes on top of the server's card.
    } else {
        // Changed on both sides: both versions stay, on both sides. The
        // book's is the server's with the book's changes on top, where it
        // is known what the book changed.
        plan.keepServerCopy = true;
        plan.report = MergePlan::Report::Conflict;
        if (agreed) {
            const ContactRecord merged = mergeChanges(*agreed, local, server);
            if (merged != local) {
                plan.book = Book::Write;
                plan.record = merged;
            }
        }
    }
    return plan;
}

} // namespace ferncard::sync
