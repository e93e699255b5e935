#include "bench/windowbenchmarks.h"

#include "bench/benchfolder.h"
#include "bench/bookgenerator.h"
#include "contacts/collation.h"
#include "contacts/contactstore.h"
#include "contacts/sqlitehandles.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// Lets the window finish what a handler started: the list view's delayed
// layout and the repaint of what changed. A user waits for these too.
void settle()
{
    for (int i = 0; i < 3; ++i)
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
        settle();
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

// Puts the window in `order` (the option's click rebuilds, untimed here).
void chooseOrder(ui::MainWindow* window, SortOrder order)
{
    auto* option = window->findChild<QRadioButton*>(order == SortOrder::FirstName ? QStringLiteral("Option1")
                                                                                  : QStringLiteral("Option2"));
    if (!option->isChecked()) {
        option->setChecked(true);
        settle();
    }
}

// The sort option's click in `order` and everything it sets off; seconds.
double timeRebuild(ui::MainWindow* window, SortOrder order, double* handlerSeconds = nullptr)
{
    const Clock::time_point start = Clock::now();
    if (order == SortOrder::FirstName)
        window->Option1Click();
    else
        window->Option2Click();
    const Clock::time_point handled = Clock::now();
    settle();
    const Clock::time_point end = Clock::now();
    if (handlerSeconds)
        *handlerSeconds = seconds(handled - start);
    return seconds(end - start);
}

// The least any list in this order can cost: a plain connection steps the
// same ordered scan over the covering index and reads the three columns of
// every row.
class OrderedScan
{
public:
    OrderedScan(const QString& bookPath, SortOrder order)
    {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(bookPath).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        m_db.reset(raw);
        registerNameCollation(raw);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(raw, nameScanSql(order), -1, &statement, nullptr);
        m_statement.reset(statement);
    }

    bool isValid() const { return m_statement != nullptr; }

    // Seconds for one full scan; `rows` gets the number of rows read.
    double time(int& rows)
    {
        const Clock::time_point start = Clock::now();
        sqlite3_stmt* statement = m_statement.get();
        std::uint64_t touched = 0;
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            touched += std::uint64_t(sqlite3_column_int(statement, 0));
            for (int column = 1; column <= 2; ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                touched += std::uint64_t(sqlite3_column_bytes(statement, column)) + (text ? text[0] : 0u);
            }
            ++rows;
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(touched);
        return seconds(Clock::now() - start);
    }

private:
    DatabaseHandle m_db; // before the statement: finalized first
    StatementHandle m_statement;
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

// Each iteration runs the bare scan and then the rebuild, so that the ratio
// pairs two measurements taken moments apart on this noisy machine.
void nameListRebuild(benchmark::State& state, int contacts, SortOrder order)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    OrderedScan scan(window->databasePath(), order);
    if (!scan.isValid()) {
        state.SkipWithError("the bare scan could not be prepared");
        return;
    }
    chooseOrder(window, order);
    double floorTotal = 0, handlerTotal = 0, ratioTotal = 0;
    int rows = 0;
    for (auto _ : state) {
        const double floor = scan.time(rows);
        double handler = 0;
        const double rebuild = timeRebuild(window, order, &handler);
        state.SetIterationTime(rebuild);
        floorTotal += floor;
        handlerTotal += handler;
        ratioTotal += rebuild / floor;
    }
    if (listRows(window) != rows)
        state.SkipWithError("the list and the scan disagree on the number of rows");
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["floor_ms"] = benchmark::Counter(floorTotal * 1e3, perIteration);
    state.counters["handler_ms"] = benchmark::Counter(handlerTotal * 1e3, perIteration);
    state.counters["ratio"] = benchmark::Counter(ratioTotal, perIteration);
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
        settle();
        state.SetIterationTime(seconds(Clock::now() - start));
        handlerTotal += seconds(handled - start);
        if (!selected || (fname->text().isEmpty() && lname->text().isEmpty())) {
            state.SkipWithError("choosing a name did not show its contact");
            break;
        }
    }
    state.counters["handler_ms"] = benchmark::Counter(handlerTotal * 1e3, benchmark::Counter::kAvgIterations);
}

// A write (save or delete) and, right after it, the rebuild alone, so that
// their ratio pairs measurements taken moments apart.
struct WriteTimes {
    double total = 0, handler = 0, rebuild = 0, ratio = 0;

    void add(benchmark::State& state, double op, double opHandler, double rebuildAlone)
    {
        state.SetIterationTime(op);
        total += op;
        handler += opHandler;
        rebuild += rebuildAlone;
        ratio += op / rebuildAlone;
    }

    void report(benchmark::State& state) const
    {
        const auto perIteration = benchmark::Counter::kAvgIterations;
        state.counters["handler_ms"] = benchmark::Counter(handler * 1e3, perIteration);
        state.counters["rebuild_ms"] = benchmark::Counter(rebuild * 1e3, perIteration);
        state.counters["ratio"] = benchmark::Counter(ratio, perIteration);
    }
};

void setField(ui::MainWindow* window, const char* name, const QString& text)
{
    if (auto* line = window->findChild<QLineEdit*>(QLatin1String(name)))
        line->setText(text);
    else if (auto* box = window->findChild<QPlainTextEdit*>(QLatin1String(name)))
        box->setPlainText(text);
}

// Types a new contact and saves it; the time runs from the click on Save to
// the rebuilt list.
void saveContact(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    ContactGenerator generator(DefaultSeed + 1);
    WriteTimes times;
    for (auto _ : state) {
        const ContactRecord typed = generator.next();
        window->NewRecClick();
        setField(window, "Fname", typed.Fname);
        setField(window, "Lname", typed.Lname);
        setField(window, "Phone", typed.Phone);
        setField(window, "Fax", typed.Fax);
        setField(window, "Address", typed.Address);
        setField(window, "Email", typed.Email);
        settle();
        const int before = listRows(window);

        const Clock::time_point start = Clock::now();
        window->SaveRecClick();
        const Clock::time_point handled = Clock::now();
        settle();
        const double op = seconds(Clock::now() - start);
        if (window->mode() != ui::MainWindow::Mode::Browsing || listRows(window) != before + 1
            || !unexpectedMessage.isEmpty()) {
            state.SkipWithError(("the contact was not saved: " + unexpectedMessage).toStdString().c_str());
            break;
        }
        times.add(state, op, seconds(handled - start), timeRebuild(window, SortOrder::FirstName));
    }
    times.report(state);
}

// Chooses a contact (untimed) and deletes it, answering Yes; the time runs
// from the click on Delete to the rebuilt list.
void deleteContact(benchmark::State& state, int contacts)
{
    ui::MainWindow* window = windowFor(state, contacts);
    if (!window)
        return;
    chooseOrder(window, SortOrder::FirstName);
    RowPicker picker;
    WriteTimes times;
    for (auto _ : state) {
        const int before = listRows(window);
        selectRow(window, picker.next(before));
        settle();

        const Clock::time_point start = Clock::now();
        window->DeleteRecClick();
        const Clock::time_point handled = Clock::now();
        settle();
        const double op = seconds(Clock::now() - start);
        if (listRows(window) != before - 1 || !unexpectedMessage.isEmpty()) {
            state.SkipWithError(("the contact was not deleted: " + unexpectedMessage).toStdString().c_str());
            break;
        }
        times.add(state, op, seconds(handled - start), timeRebuild(window, SortOrder::FirstName));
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
                "namelist/" + std::to_string(contacts) + (order == SortOrder::FirstName ? "/first" : "/last");
            benchmark::RegisterBenchmark(name.c_str(), nameListRebuild, contacts, order)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("choose/200000", chooseContact, 200000)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("typeahead/200000", typeAhead, 200000)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save/200000", saveContact, 200000)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("delete/200000", deleteContact, 200000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void closeBenchmarkWindows()
{
    windows.clear();
    ui::setAskHook({});
}

} // namespace ferncard::bench
