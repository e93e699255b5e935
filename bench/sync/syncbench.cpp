// ferncard-sync-bench: synchronization with a local Radicale, which the
// program starts on 127.0.0.1 in a temporary folder:
// - the first sync of a book of 1,000 contacts with an empty address book,
//   and of an empty book with an address book of 1,000 cards;
// - a later sync with 10 changes (5 made here, 5 on the server), and one with
//   nothing changed.
// Each is paired, in every iteration, with its floor: the same requests made
// straight through the CardDAV client, with no book, no mapping and no
// transaction. The counters give the number of requests each sync made (and
// how many of them answered the one authentication challenge). After the
// usual report comes a summary of the medians and their ratios to the floors.

#include "bench/bookgenerator.h"
#include "bench/median.h"
#include "contacts/contactstore.h"
#include "davservers.h"
#include "exchange/vcardwriter.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace ferncard;
using ferncard::bench::median;
using namespace ferncard::sync;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Contacts = 1000;
constexpr int Changes = 10;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Samples {
    std::vector<double> ms;
    std::vector<double> floorMs;
    int requests = 0;
    int challenges = 0;
};
std::map<std::string, Samples> samples;

DavServer* radicale = nullptr;
QTemporaryDir* folder = nullptr;
int books = 0;
std::vector<ContactRecord> contacts; // the sample contacts
std::vector<QByteArray> cards;       // the same as cards, UID "bench-" and their number

CardDavClient client()
{
    return CardDavClient(radicale->root(), radicale->user(), radicale->password());
}

QString freshBook(int contacts)
{
    const QString path = folder->filePath(QStringLiteral("book-%1.mdb").arg(++books));
    bench::generateBook(path, contacts);
    return path;
}

SyncOptions optionsFor(const QUrl& collection)
{
    SyncOptions options;
    options.server = collection.toString();
    options.user = radicale->user();
    options.password = radicale->password();
    return options;
}

// An address book holding the sample cards, put straight into Radicale's
// store (a thousand PUTs would take longer than the sync being measured).
QUrl filledCollection()
{
    const QUrl url = radicale->newCollection();
    const QString dir = radicale->storePath() + QStringLiteral("/collection-root") + url.path();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        QFile file(dir + QStringLiteral("card-%1.vcf").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(cards[i]) != cards[i].size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    }
    client().allMembers(url); // the server reads them once, before anything is timed
    return url;
}

void record(benchmark::State& state, const std::string& name, double ms, double floorMs, const SyncSummary& summary)
{
    Samples& s = samples[name];
    s.ms.push_back(ms);
    s.floorMs.push_back(floorMs);
    s.requests = summary.requests;
    s.challenges = summary.challenges;
    state.SetIterationTime(ms / 1e3);
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = ms / floorMs;
    state.counters["requests"] = summary.requests;
    state.counters["challenges"] = summary.challenges;
}

SyncSummary runSync(const QString& book, const SyncOptions& options, double* ms)
{
    ContactStore store(book);
    SyncEngine engine(store, options);
    const Clock::time_point start = Clock::now();
    SyncSummary summary = engine.run();
    *ms = millisecondsSince(start);
    return summary;
}

// The floor of a first upload: a listing, then every card PUT as it is.
double uploadFloor()
{
    const QUrl collection = radicale->newCollection();
    CardDavClient dav = client();
    const Clock::time_point start = Clock::now();
    dav.changesSince(collection, {});
    for (std::size_t i = 0; i < cards.size(); ++i)
        dav.put(collection, collection.path() + QStringLiteral("floor-%1.vcf").arg(i), cards[i], {});
    dav.changesSince(collection, {});
    return millisecondsSince(start);
}

void firstUpload(benchmark::State& state)
{
    for (auto _ : state) {
        const double floor = uploadFloor();
        const QString book = freshBook(Contacts);
        const QUrl collection = radicale->newCollection();
        double ms = 0;
        const SyncSummary summary = runSync(book, optionsFor(collection), &ms);
        if (summary.addedThere != Contacts)
            state.SkipWithError("not every contact reached the server");
        record(state, "first sync, 1,000 contacts to the server", ms, floor, summary);
    }
}

// The floor of a first download: the listing and the multigets.
double downloadFloor(const QUrl& collection)
{
    CardDavClient dav = client();
    const Clock::time_point start = Clock::now();
    const std::optional<Listing> listing = dav.changesSince(collection, {});
    QStringList paths;
    for (const RemoteMember& member : listing->members)
        paths << member.path;
    dav.fetch(collection, paths);
    return millisecondsSince(start);
}

void firstDownload(benchmark::State& state)
{
    for (auto _ : state) {
        const QUrl collection = filledCollection();
        const double floor = downloadFloor(collection);
        const QString book = freshBook(0);
        double ms = 0;
        const SyncSummary summary = runSync(book, optionsFor(collection), &ms);
        if (summary.addedHere != Contacts)
            state.SkipWithError("not every card reached the book");
        record(state, "first sync, 1,000 cards to the book", ms, floor, summary);
    }
}

// A book and an address book of 1,000 contacts that agree.
struct InSync {
    QString book;
    QUrl collection;
    QStringList paths;
};

InSync inSync()
{
    static InSync pair;
    if (!pair.book.isEmpty())
        return pair;
    pair.collection = filledCollection();
    pair.book = freshBook(0);
    double ms = 0;
    runSync(pair.book, optionsFor(pair.collection), &ms);
    for (const RemoteMember& member : client().allMembers(pair.collection).members)
        pair.paths << member.path;
    pair.paths.sort();
    return pair;
}

// The floor of a sync with changes on both sides: the listing, one multiget
// of the server's changes, one PUT per change made here, the last listing.
double changesFloor(const InSync& pair, const QString& token)
{
    const QUrl scratch = radicale->newCollection();
    CardDavClient dav = client();
    const Clock::time_point start = Clock::now();
    dav.changesSince(pair.collection, token);
    dav.fetch(pair.collection, pair.paths.mid(0, Changes / 2));
    for (int i = 0; i < Changes / 2; ++i)
        dav.put(scratch, scratch.path() + QStringLiteral("c%1.vcf").arg(i), cards[std::size_t(i)], {});
    dav.changesSince(pair.collection, token);
    return millisecondsSince(start);
}

void laterSync(benchmark::State& state)
{
    const InSync pair = inSync();
    static int round = 0; // each repetition calls this anew; each changes the values again
    for (auto _ : state) {
        ++round;
        QString token;
        {
            // Five changes here, made as any program would, and five there.
            ContactStore store(pair.book);
            sqlite3* db = store.connection();
            sqlite3_stmt* raw = nullptr;
            // The last five cards' contacts: never those changed on the server.
            sqlite3_prepare_v2(db,
                               "UPDATE Data SET Phone = ?1 WHERE Id IN "
                               "(SELECT Id FROM Cards WHERE Uid BETWEEN 'bench-995' AND 'bench-999')",
                               -1, &raw, nullptr);
            const QByteArray phone = QByteArray::number(100000 + round);
            sqlite3_bind_text(raw, 1, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
            sqlite3_step(raw);
            sqlite3_finalize(raw);
            token = SyncState(db).account()->token;
        }
        // Another client changes the phone of the first five cards.
        CardDavClient dav = client();
        const Listing listing = dav.allMembers(pair.collection);
        for (int i = 0; i < Changes / 2; ++i) {
            const QString path = pair.collection.path() + QStringLiteral("card-%1.vcf").arg(i);
            QByteArray etag;
            for (const RemoteMember& member : listing.members)
                if (member.path == path)
                    etag = member.etag;
            ContactRecord changed = contacts[std::size_t(i)];
            changed.Phone = QStringLiteral("555-%1").arg(round);
            dav.put(pair.collection, path,
                    exchange::writeVCard(changed, "bench-" + QByteArray::number(i), exchange::VCardVersion::V30), etag);
        }
        const double floor = changesFloor(pair, token);
        double ms = 0;
        const SyncSummary summary = runSync(pair.book, optionsFor(pair.collection), &ms);
        if (summary.changedHere != Changes / 2 || summary.changedThere != Changes / 2 || !summary.agreed())
            state.SkipWithError(("the changes did not all go across: " + summary.text(English).toStdString()).c_str());
        record(state, "later sync, 10 changes", ms, floor, summary);
    }
}

void quietSync(benchmark::State& state)
{
    const InSync pair = inSync();
    for (auto _ : state) {
        QString token;
        {
            ContactStore store(pair.book);
            token = SyncState(store.connection()).account()->token;
        }
        CardDavClient dav = client();
        const Clock::time_point start = Clock::now();
        dav.changesSince(pair.collection, token);
        const double floor = millisecondsSince(start);
        double ms = 0;
        const SyncSummary summary = runSync(pair.book, optionsFor(pair.collection), &ms);
        if (summary.bookChanged() || summary.changedThere + summary.addedThere + summary.deletedThere > 0)
            state.SkipWithError("a quiet sync changed something");
        record(state, "later sync, nothing changed", ms, floor, summary);
    }
}

void printSummary()
{
    std::printf("\nSynchronization with a local Radicale (medians; floor: the same requests without the book)\n");
    std::printf("%-44s %10s %10s %7s %9s\n", "", "ms", "floor ms", "ratio", "requests");
    for (const auto& [name, s] : samples) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < s.ms.size(); ++i)
            ratios.push_back(s.ms[i] / s.floorMs[i]);
        std::printf("%-44s %10.0f %10.0f %7.2f %5d (+%d)\n", name.c_str(), median(s.ms), median(s.floorMs),
                    median(ratios), s.requests - s.challenges, s.challenges);
    }
    std::printf(
        "Bounds: nothing changed, at most 4 requests; k changes, at most k + 4 (each besides one challenge).\n");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    QTemporaryDir scratch;
    DavServer server(DavKind::Radicale);
    if (!scratch.isValid() || !server.start()) {
        std::fprintf(stderr, "ferncard-sync-bench: cannot start Radicale: %s\n", qPrintable(server.error()));
        return 1;
    }
    folder = &scratch;
    radicale = &server;
    bench::ContactGenerator generator;
    for (int i = 0; i < Contacts; ++i) {
        contacts.push_back(generator.next());
        cards.push_back(
            exchange::writeVCard(contacts.back(), "bench-" + QByteArray::number(i), exchange::VCardVersion::V30));
    }

    // A sync of a thousand cards takes seconds against a real server: three
    // repetitions of one iteration each tell as much as more would.
    benchmark::RegisterBenchmark("sync/first/upload_1000", firstUpload)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/first/download_1000", firstDownload)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/later/10_changes", laterSync)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/later/nothing_changed", quietSync)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
