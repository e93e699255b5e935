// ferncard-sync-bench: synchronization with a local Radicale, which the
// program starts on 127.0.0.1 in a temporary folder:
// - the first sync of a book of 1,000 contacts with an empty address book,
//   and of an empty book with an address book of 1,000 cards;
// - a later sync with 10 changes (5 made here, 5 on the server), and one with
//   nothing changed.
// Each is paired, in every iteration, with its floor: the same requests made
// straight through the CardDAV client, with no book, no mapping and no
// transaction; and, where Debian's vdirsyncer is installed, with vdirsyncer
// doing the same between the same Radicale and a folder of .vcf files (timed
// as the whole `vdirsyncer sync` process, its start included). The counters
// give the number of requests each sync made (and how many of them answered
// the one authentication challenge). After the usual report comes a summary
// of the medians and their ratios to the floors and to vdirsyncer.
//
// FERNCARD_SYNC_BENCH_REPETITIONS sets the repetitions of every benchmark
// (default 3 for the first syncs, 5 for the later ones); fewer are fine while
// developing.

#include "bench/bookgenerator.h"
#include "bench/median.h"
#include "contacts/contactstore.h"
#include "davservers.h"
#include "exchange/vcardwriter.h"
#include "sync/syncengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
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
    std::vector<double> peerMs; // vdirsyncer, where installed
    int requests = 0;
    int challenges = 0;
};
std::map<std::string, Samples> samples;

DavServer* radicale = nullptr;
QTemporaryDir* folder = nullptr;
int books = 0;
std::vector<ContactRecord> contacts; // the sample contacts
std::vector<QByteArray> cards;       // the same as cards, UID "bench-" and their number

// vdirsyncer, the peer: one pair of a folder of .vcf files (Ferncard's book
// stands in its place) and an address book on the same Radicale, with a
// status folder of its own. Empty where vdirsyncer is not installed.
class Vdirsyncer
{
public:
    static QString program()
    {
        static const QString found = QStandardPaths::findExecutable(QStringLiteral("vdirsyncer"));
        return found;
    }

    // A pair of a new folder holding `files` and `collection`, discovered as
    // vdirsyncer needs before its first sync.
    Vdirsyncer(const QUrl& collection, const std::vector<QByteArray>& files);

    QString cardFolder() const { return m_dir + QStringLiteral("/folder"); }
    // Runs `vdirsyncer sync`; its time from start to exit in milliseconds, or
    // a negative number (the reason on standard error) when it failed.
    double sync() const;

private:
    bool run(const QStringList& arguments, double* ms = nullptr) const;

    QString m_dir;
};

int vdirsyncerPairs = 0;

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

Vdirsyncer::Vdirsyncer(const QUrl& collection, const std::vector<QByteArray>& files)
    : m_dir(folder->filePath(QStringLiteral("vdirsyncer-%1").arg(++vdirsyncerPairs)))
{
    QDir().mkpath(cardFolder());
    for (std::size_t i = 0; i < files.size(); ++i) {
        QFile file(cardFolder() + QStringLiteral("/card-%1.vcf").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(files[i]) != files[i].size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    }
    QFile config(m_dir + QStringLiteral("/config"));
    if (!config.open(QIODevice::WriteOnly))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(config.fileName()));
    config.write(QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n\n"
                                "[pair bench]\na = \"bench_folder\"\nb = \"bench_server\"\ncollections = null\n"
                                "conflict_resolution = \"a wins\"\n\n"
                                "[storage bench_folder]\ntype = \"filesystem\"\npath = \"%2\"\nfileext = \".vcf\"\n\n"
                                "[storage bench_server]\ntype = \"carddav\"\nurl = \"%3\"\n"
                                "username = \"%4\"\npassword = \"%5\"\n")
                     .arg(m_dir, cardFolder(), collection.toString(), radicale->user(), radicale->password())
                     .toUtf8());
    config.close();
    run({QStringLiteral("discover"), QStringLiteral("bench")});
}

double Vdirsyncer::sync() const
{
    double ms = 0;
    return run({QStringLiteral("sync"), QStringLiteral("bench")}, &ms) ? ms : -1;
}

bool Vdirsyncer::run(const QStringList& arguments, double* ms) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    const Clock::time_point start = Clock::now();
    process.start(program(), QStringList{QStringLiteral("-c"), m_dir + QStringLiteral("/config")} + arguments);
    const bool finished = process.waitForFinished(600'000);
    if (ms)
        *ms = millisecondsSince(start);
    const QByteArray output = process.readAll();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0
        || output.contains("error:") || output.contains("critical:")) {
        std::fprintf(stderr, "vdirsyncer %s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     output.right(2000).constData());
        return false;
    }
    return true;
}

void record(benchmark::State& state, const std::string& name, double ms, double floorMs, const SyncSummary& summary,
            double peerMs = -1)
{
    Samples& s = samples[name];
    s.ms.push_back(ms);
    s.floorMs.push_back(floorMs);
    if (peerMs >= 0)
        s.peerMs.push_back(peerMs);
    s.requests = summary.requests;
    s.challenges = summary.challenges;
    state.SetIterationTime(ms / 1e3);
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = ms / floorMs;
    if (peerMs >= 0) {
        state.counters["vdirsyncer_ms"] = peerMs;
        state.counters["vs_vdirsyncer"] = ms / peerMs;
    }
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

// Every card of `cards` from `first` on PUT as it is, as the sync sends
// them (a few under way at once).
void putCards(CardDavClient& dav, const QUrl& collection, int first, int count, const QString& prefix)
{
    dav.putEach(
        collection, count,
        [&](int i) {
            return CardWrite{collection.path() + prefix + QString::number(first + i) + QStringLiteral(".vcf"),
                             cards[std::size_t(first + i)],
                             {}};
        },
        [](int, const WriteResult&) {});
}

// The floor of a first upload: a listing, then every card PUT as it is.
double uploadFloor()
{
    const QUrl collection = radicale->newCollection();
    CardDavClient dav = client();
    const Clock::time_point start = Clock::now();
    dav.changesSince(collection, {});
    putCards(dav, collection, 0, int(cards.size()), QStringLiteral("floor-"));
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
        double peer = -1;
        if (!Vdirsyncer::program().isEmpty()) {
            const QUrl theirs = radicale->newCollection();
            peer = Vdirsyncer(theirs, cards).sync();
            if (client().allMembers(theirs).members.size() != Contacts)
                state.SkipWithError("vdirsyncer did not send every card");
        }
        record(state, "first sync, 1,000 contacts to the server", ms, floor, summary, peer);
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
        double peer = -1;
        if (!Vdirsyncer::program().isEmpty()) {
            const Vdirsyncer pair(filledCollection(), {});
            peer = pair.sync();
            if (QDir(pair.cardFolder()).entryList(QDir::Files).size() != Contacts)
                state.SkipWithError("vdirsyncer did not fetch every card");
        }
        record(state, "first sync, 1,000 cards to the book", ms, floor, summary, peer);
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

// A folder and an address book of 1,000 cards that vdirsyncer has synced.
struct PeerInSync {
    std::unique_ptr<Vdirsyncer> pair;
    QUrl collection;
};

PeerInSync& peerInSync()
{
    static PeerInSync peer;
    if (!peer.pair && !Vdirsyncer::program().isEmpty()) {
        peer.collection = filledCollection();
        peer.pair = std::make_unique<Vdirsyncer>(peer.collection, std::vector<QByteArray>{});
        peer.pair->sync();
    }
    return peer;
}

// Another client changes the phone of the first `count` cards of `collection`.
void changeOnServer(const QUrl& collection, int count, const QString& phone)
{
    CardDavClient dav = client();
    const Listing listing = dav.allMembers(collection);
    for (int i = 0; i < count; ++i) {
        const QString path = collection.path() + QStringLiteral("card-%1.vcf").arg(i);
        QByteArray etag;
        for (const RemoteMember& member : listing.members)
            if (member.path == path)
                etag = member.etag;
        ContactRecord changed = contacts[std::size_t(i)];
        changed.Phone = phone;
        dav.put(collection, path,
                exchange::writeVCard(changed, "bench-" + QByteArray::number(i), exchange::VCardVersion::V30), etag);
    }
}

// vdirsyncer's sync of 10 changes: 5 cards changed in its folder (the last
// five), 5 on the server (the first five).
double peerChanges(int round)
{
    PeerInSync& peer = peerInSync();
    if (!peer.pair)
        return -1;
    // vdirsyncer names the files it fetched after their UIDs.
    for (int i = Contacts - Changes / 2; i < Contacts; ++i) {
        ContactRecord changed = contacts[std::size_t(i)];
        changed.Phone = QString::number(100000 + round);
        QFile file(peer.pair->cardFolder() + QStringLiteral("/bench-%1.vcf").arg(i));
        if (!file.exists())
            std::fprintf(stderr, "vdirsyncer's folder has no %s\n", qPrintable(file.fileName()));
        const QByteArray card =
            exchange::writeVCard(changed, "bench-" + QByteArray::number(i), exchange::VCardVersion::V30);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(card) != card.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    }
    changeOnServer(peer.collection, Changes / 2, QStringLiteral("555-%1").arg(round));
    return peer.pair->sync();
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
    putCards(dav, scratch, 0, Changes / 2, QStringLiteral("c"));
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
        changeOnServer(pair.collection, Changes / 2, QStringLiteral("555-%1").arg(round));
        const double floor = changesFloor(pair, token);
        double ms = 0;
        const SyncSummary summary = runSync(pair.book, optionsFor(pair.collection), &ms);
        if (summary.changedHere != Changes / 2 || summary.changedThere != Changes / 2 || !summary.agreed())
            state.SkipWithError(("the changes did not all go across: " + summary.text(English).toStdString()).c_str());
        record(state, "later sync, 10 changes", ms, floor, summary, peerChanges(round));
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
        PeerInSync& peer = peerInSync();
        record(state, "later sync, nothing changed", ms, floor, summary, peer.pair ? peer.pair->sync() : -1);
    }
}

void printSummary()
{
    const bool peer = !Vdirsyncer::program().isEmpty();
    std::printf("\nSynchronization with a local Radicale (medians; floor: the same requests without the book)\n");
    std::printf("%-44s %10s %10s %7s %14s %7s %9s\n", "", "ms", "floor ms", "ratio", "vdirsyncer ms", "ratio",
                "requests");
    for (const auto& [name, s] : samples) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < s.ms.size(); ++i)
            ratios.push_back(s.ms[i] / s.floorMs[i]);
        std::vector<double> peerRatios;
        for (std::size_t i = 0; i < s.peerMs.size() && i < s.ms.size(); ++i)
            peerRatios.push_back(s.ms[i] / s.peerMs[i]);
        char peerMs[32] = "-";
        char peerRatio[32] = "-";
        if (!s.peerMs.empty()) {
            std::snprintf(peerMs, sizeof peerMs, "%.0f", median(s.peerMs));
            std::snprintf(peerRatio, sizeof peerRatio, "%.2f", median(peerRatios));
        }
        std::printf("%-44s %10.0f %10.0f %7.2f %14s %7s %5d (+%d)\n", name.c_str(), median(s.ms), median(s.floorMs),
                    median(ratios), peerMs, peerRatio, s.requests - s.challenges, s.challenges);
    }
    std::printf(
        "Bounds: nothing changed, at most 4 requests; k changes, at most k + 4 (each besides one challenge).\n");
    std::printf(peer ? "Target: no row slower than vdirsyncer (ratio at most 1.00).\n"
                     : "vdirsyncer is not installed: its column is left out (apt-get install vdirsyncer).\n");
}

// The repetitions of a benchmark: `usual`, or FERNCARD_SYNC_BENCH_REPETITIONS.
int repetitions(int usual)
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("FERNCARD_SYNC_BENCH_REPETITIONS", &ok);
    return ok && wanted > 0 ? wanted : usual;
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
    if (Vdirsyncer::program().isEmpty())
        std::fprintf(stderr, "ferncard-sync-bench: vdirsyncer is not installed; its column is left out\n");
    benchmark::RegisterBenchmark("sync/first/upload_1000", firstUpload)
        ->Iterations(1)
        ->Repetitions(repetitions(3))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/first/download_1000", firstDownload)
        ->Iterations(1)
        ->Repetitions(repetitions(3))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/later/10_changes", laterSync)
        ->Iterations(1)
        ->Repetitions(repetitions(5))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sync/later/nothing_changed", quietSync)
        ->Iterations(1)
        ->Repetitions(repetitions(5))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
