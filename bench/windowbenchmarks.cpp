#include "bench/windowbenchmarks.h"

#include "bench/benchfolder.h"
#include "bench/bookgenerator.h"
#include "bench/orderedscan.h"
#include "contacts/contactstore.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

namespace ferncard::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

BenchFolder* benchFolder = nullptr;
std::map<int, std::unique_ptr<ui::MainWindow>> windows;
QString unexpectedMessage; // a message box other than the confirmations

// Lets the window finish what a handler started: the repaint of what changed
// and the rest of a list read after it. A user waits for these too.
void settle(ui::MainWindow* window)
{
    for (int i = 0; i < 3 || (window && window->listFilling() && i < 1000); ++i)
        QCoreApplication::processEvents();
}

// The window on a private copy of the book of `contacts`, loaded once per run.
ui::MainWindow* windowFor(benchmark::State& state, int contacts)
{
    std::unique_ptr<ui::MainWindow>& window = windows[contacts];
    if (!window) {
        window = std::make_unique<ui::MainWindow>();
        if (!window->Load(benchFolder->writableBookFolder(contacts)) || !window->isVisible()) {
            state.SkipWithError("the main window did not load the sample book");
            windows.erase(contacts);
            return nullptr;
        }
        settle(window.get());
    }
    return window.get();
}

QAbstractItemView* nameList(ui::MainWindow* window)
{
    return window->findChild<QAbstractItemView*>(QStringLiteral("NameList"));
}

int listRows(ui::MainWindow* window)
{
    return nameList(window)->model()->rowCount();
}

void sortBy(ui::MainWindow* window, SortOrder order)
{
    if (order == SortOrder::FirstName)
        window->Option1Click();
    else
        window->Option2Click();
}

// Puts the window in `order`, its whole list read (untimed).
void chooseOrder(ui::MainWindow* window, SortOrder order)
{
    if (window->sortOrder() != order)
        sortBy(window, order);
    settle(window);
}

// What a command costs a user: its answer on the screen (the handler and
// the window's next paint, done at once here), and the whole list in the
// window (the rest of a list read after that paint, and painted); seconds.
struct Answer {
    double painted = 0;
    double whole = 0;
};

template <typename Command>
Answer timeCommand(ui::MainWindow* window, Command command)
{
    const Clock::time_point start = Clock::now();
    command();
    window->repaint();
    const Clock::time_point painted = Clock::now();
    for (int i = 0; window->listFilling() && i < 1000; ++i)
        QCoreApplication::processEvents();
    window->repaint();
    return Answer{seconds(painted - start), seconds(Clock::now() - start)};
}

// The least a frame of the window costs: a repaint with nothing changed.
double timeRepaint(ui::MainWindow* window)
{
    const Clock::time_point start = Clock::now();
    window->repaint();
    return seconds(Clock::now() - start);
}

// A command's figures over the iterations, each paired with floors taken
// moments before: the window's bare repaint and the bare ordered scan.
struct CommandTimes {
    double painted = 0, whole = 0, paintFloor = 0, scanFloor = 0, paintedRatio = 0, wholeRatio = 0;

    void add(benchmark::State& state, const Answer& answer, double repaint, double scan)
    {
        state.SetIterationTime(answer.painted);
        painted += answer.painted;
        whole += answer.whole;
        paintFloor += repaint;
        scanFloor += scan;
        paintedRatio += answer.painted / repaint;
        wholeRatio += answer.whole / scan;
    }

    void report(benchmark::State& state) const
    {
        const auto perIteration = benchmark::Counter::kAvgIterations;
        state.counters["whole_ms"] = benchmark::Counter(whole * 1e3, perIteration);
        state.counters["paint_floor_ms"] = benchmark::Counter(paintFloor * 1e3, perIteration);
        state.counters["scan_floor_ms"] = benchmark::Counter(scanFloor * 1e3, perIteration);
        state.counters["painted_ratio"] = benchmark::Counter(paintedRatio, perIteration);
        state.counters["whole_ratio"] = benchmark::Counter(wholeRatio, perIteration);
    }
};

// A list row chosen at random but never the one already selected, which
// would be no click at all.
class RowPicker
{
public:
    int next(int rows)
    {
        int row;
        do {
            m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
            row = int((m_state >> 33) % std::uint64_t(rows));
        } while (row == m_last && rows > 1);
        m_last = row;
        return row;
    }

private:
    std::uint64_t m_state = 42;
    int m_last = -1;
};

bool selectRow(ui::MainWindow* window, int row)
{
    QAbstractItemView* list = nameList(window);
    list->setCurrentIndex(list->model()->index(row, 0));
    return list->selectionModel()->isRowSelected(row, {});
}

// A sort command to `order`, from the other order (switched to untimed
// before each iteration, so that each one reads the list anew).
void sortChange(benchmark::State& state, int contacts, SortOrder order)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    OrderedScan scan(window->databasePath(), order);
    if (!scan.isValid()) {
        state.SkipWithError("the bare scan could not be prepared");
        return;
    }
    const SortOrder other = order == SortOrder::FirstName ? SortOrder::LastName : SortOrder::FirstName;
    CommandTimes times;
    int rows = 0;
    for (auto _ : state) {
        chooseOrder(window, other);
        const double scanFloor = scan.time(rows);
        const double repaint = timeRepaint(window);
        times.add(state, timeCommand(window, [&] { sortBy(window, order); }), repaint, scanFloor);
    }
    if (listRows(window) != rows)
        state.SkipWithError("the list and the scan disagree on the number of rows");
    times.report(state);
    state.counters["rows"] = rows;
}

// The user clicks a name: ShowRecord fills the six fields.
void chooseContact(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    auto* fname = window->findChild<QLineEdit*>(QStringLiteral("Fname"));
    auto* lname = window->findChild<QLineEdit*>(QStringLiteral("Lname"));
    RowPicker picker;
    double handlerTotal = 0;
    for (auto _ : state) {
        const int row = picker.next(listRows(window));
        const Clock::time_point start = Clock::now();
        const bool selected = selectRow(window, row);
        const Clock::time_point handled = Clock::now();
        settle(window);
        state.SetIterationTime(seconds(Clock::now() - start));
        handlerTotal += seconds(handled - start);
        if (!selected || (fname->text().isEmpty() && lname->text().isEmpty())) {
            state.SkipWithError("choosing a name did not show its contact");
            break;
        }
    }
    state.counters["handler_ms"] = benchmark::Counter(handlerTotal * 1e3, benchmark::Counter::kAvgIterations);
}

void setField(ui::MainWindow* window, const char* name, const QString& text)
{
    if (auto* line = window->findChild<QLineEdit*>(QLatin1String(name)))
        line->setText(text);
    else if (auto* box = window->findChild<QPlainTextEdit*>(QLatin1String(name)))
        box->setPlainText(text);
}

// Types a new contact and saves it; timed from the click on Save to the
// answer on the screen and to the whole list.
void saveContact(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    OrderedScan scan(window->databasePath(), SortOrder::FirstName);
    ContactGenerator generator(DefaultSeed + 1);
    CommandTimes times;
    int rows = 0;
    for (auto _ : state) {
        const ContactRecord typed = generator.next();
        window->NewRecClick();
        setField(window, "Fname", typed.Fname);
        setField(window, "Lname", typed.Lname);
        setField(window, "Phone", typed.Phone);
        setField(window, "Fax", typed.Fax);
        setField(window, "Address", typed.Address);
        setField(window, "Email", typed.Email);
        settle(window);
        const int before = listRows(window);
        const double scanFloor = scan.time(rows);
        const double repaint = timeRepaint(window);

        const Answer answer = timeCommand(window, [&] { window->SaveRecClick(); });
        if (window->mode() != ui::MainWindow::Mode::Browsing || listRows(window) != before + 1
            || !unexpectedMessage.isEmpty()) {
            state.SkipWithError(("the contact was not saved: " + unexpectedMessage).toStdString().c_str());
            break;
        }
        times.add(state, answer, repaint, scanFloor);
    }
    times.report(state);
}

// Chooses a contact (untimed) and deletes it, answering Yes; timed from the
// click on Delete to the answer on the screen and to the whole list.
void deleteContact(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    OrderedScan scan(window->databasePath(), SortOrder::FirstName);
    RowPicker picker;
    CommandTimes times;
    int rows = 0;
    for (auto _ : state) {
        const int before = listRows(window);
        selectRow(window, picker.next(before));
        settle(window);
        const double scanFloor = scan.time(rows);
        const double repaint = timeRepaint(window);

        const Answer answer = timeCommand(window, [&] { window->DeleteRecClick(); });
        if (listRows(window) != before - 1 || !unexpectedMessage.isEmpty()) {
            state.SkipWithError(("the contact was not deleted: " + unexpectedMessage).toStdString().c_str());
            break;
        }
        times.add(state, answer, repaint, scanFloor);
    }
    times.report(state);
}

// Type-ahead at the Spanish collation's primary strength. A key that no entry
// starts with sends the search round the whole list, its worst case. The
// floor is Qt's own type-ahead search (the model's case-insensitive prefix
// match) over the same entries, timed moments before.
void typeAhead(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    window->FNsortClick(); // nothing chosen: the search starts from the top
    settle(window);
    QAbstractItemView* list = nameList(window);
    QAbstractItemModel* model = list->model();
    const QString key = QStringLiteral("#"); // no generated name starts so
    double floorTotal = 0, ratioTotal = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        const QModelIndexList qtFound =
            model->match(model->index(0, 0), Qt::DisplayRole, key, 1, Qt::MatchStartsWith | Qt::MatchWrap);
        const double floor = seconds(Clock::now() - floorStart);
        benchmark::DoNotOptimize(qtFound);

        const Clock::time_point start = Clock::now();
        list->keyboardSearch(key);
        const double op = seconds(Clock::now() - start);
        state.SetIterationTime(op);
        floorTotal += floor;
        ratioTotal += op / floor;
        if (!qtFound.isEmpty() || list->selectionModel()->hasSelection()) {
            state.SkipWithError("an entry starts with the key that should match none");
            break;
        }
    }
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["floor_ms"] = benchmark::Counter(floorTotal * 1e3, perIteration);
    state.counters["ratio"] = benchmark::Counter(ratioTotal, perIteration);
}

} // namespace

void registerWindowBenchmarks(BenchFolder& folder)
{
    // A command's iterations each do untimed work around it (the other
    // order's list, the floors, typing a contact): a fixed few per
    // repetition, or the library would run hundreds to fill its time.
    constexpr int CommandIterations = 10;
    benchFolder = &folder;
    // Confirmations are answered Yes; any other message box means a failure,
    // which the running benchmark reports.
    ui::setAskHook([](const ui::Question& question) {
        if (question.style != ui::MessageStyle::Confirm)
            unexpectedMessage = question.text + QLatin1Char('\n') + question.detail;
        return ui::Answer::Yes;
    });
    ui::setEndProgramHook([] {});

    for (int contacts : {32767, 200000})
        for (SortOrder order : {SortOrder::FirstName, SortOrder::LastName}) {
            const std::string name =
                "sort/" + std::to_string(contacts) + (order == SortOrder::FirstName ? "/first" : "/last");
            benchmark::RegisterBenchmark(name.c_str(), sortChange, contacts, order)
                ->Iterations(CommandIterations)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("choose/200000", chooseContact, 200000)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("typeahead/200000", typeAhead, 200000)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/200000", saveContact, 200000)
        ->Iterations(CommandIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("delete/200000", deleteContact, 200000)
        ->Iterations(CommandIterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void closeBenchmarkWindows()
{
    windows.clear();
    ui::setAskHook({});
}

} // namespace ferncard::bench
