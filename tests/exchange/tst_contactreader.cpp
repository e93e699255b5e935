// Files read a card or a row at a time, as an import reads them: the limits
// of a card, a row and Address & Notes, files far bigger than any card read in
// a few cards' worth of memory, and shapes whose reading once took time with
// the square of their size. Each table row is read from memory at once and
// from a file in chunks, which must agree.

#include "exchange/contactfile.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace ferncard;
using namespace ferncard::exchange;

class TestContactReader : public QObject
{
    Q_OBJECT

private slots:
    void beyondTheLimits_data();
    void beyondTheLimits();
    void hugeFilesInLittleMemory_data();
    void hugeFilesInLittleMemory();
    void linearTime_data();
    void linearTime();
};

namespace {

QByteArray card(const QByteArray& body)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "\r\nEND:VCARD\r\n";
}

// A file made as it is read, never held whole: `head`, then `body` over and
// over for `repeats` times, then `tail`.
class GeneratedFile : public QIODevice
{
public:
    GeneratedFile(QByteArray head, QByteArray body, qint64 repeats, QByteArray tail)
        : m_head(std::move(head))
        , m_body(std::move(body))
        , m_repeats(repeats)
        , m_tail(std::move(tail))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_head.size() + m_body.size() * m_repeats + m_tail.size(); }
    bool isSequential() const override { return false; }
    bool seek(qint64 position) override
    {
        m_at = position;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 given = 0;
        while (given < max && m_at < size()) {
            const qint64 bodyEnd = m_head.size() + m_body.size() * m_repeats;
            QByteArrayView part;
            qint64 offset = 0;
            if (m_at < m_head.size()) {
                part = m_head;
                offset = m_at;
            } else if (m_at < bodyEnd) {
                part = m_body;
                offset = (m_at - m_head.size()) % m_body.size();
            } else {
                part = m_tail;
                offset = m_at - bodyEnd;
            }
            const qint64 count = qMin(max - given, part.size() - offset);
            memcpy(data + given, part.data() + offset, std::size_t(count));
            given += count;
            m_at += count;
        }
        return given;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_repeats;
    QByteArray m_tail;
    qint64 m_at = 0;
};

ReadResult readDevice(QIODevice& device, qint64 chunk = ByteWindow::DefaultChunk)
{
    ContactReader reader(device, English, chunk);
    return readAll(reader);
}

QStringList lastNames(const ReadResult& result)
{
    QStringList names;
    for (const MappedContact& contact : result.contacts)
        names << contact.record.Lname;
    return names;
}

QList<int> skips(const ReadResult& result)
{
    QList<int> lines;
    for (const Skipped& skipped : result.skipped)
        lines << skipped.line << int(skipped.reason);
    return lines;
}

// The process's peak memory, in KiB, from now on: the peak so far is
// forgotten first where the kernel allows it.
qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void forgetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

constexpr int MiB = 1024 * 1024;

} // namespace

void TestContactReader::beyondTheLimits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QList<int>>("skipped"); // line and reason, for each

    const QByteArray two = card("N:Two;Bob;;;\r\nTEL:600");
    const int tooLarge = int(SkipReason::CardTooLarge);
    QTest::newRow("a card over 8 MB, the next one read")
        << card("N:One;Ann;;;\r\nNOTE:" + QByteArray(8 * MiB, 'x')) + two << QStringList{"Two"}
        << QList<int>{1, tooLarge};
    QByteArray folds;
    for (int i = 0; i < 9 * 1024; ++i)
        folds += " " + QByteArray(1021, 'x') + "\r\n";
    QTest::newRow("an endless folded line, the next card read")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;Ann;;;\r\nNOTE:x\r\n" + folds + "END:VCARD\r\n" + two
        << QStringList{"Two"} << QList<int>{1, tooLarge};
    QTest::newRow("an endless line between cards is read past")
        << card("N:One;Ann;;;") + QByteArray(9 * MiB, 'x') + "\r\n" + two << QStringList{"One", "Two"} << QList<int>{};
    QTest::newRow("a card that never ends, over 8 MB")
        << card("N:One;Ann;;;") + "BEGIN:VCARD\r\nN:Cut;Off;;;\r\nNOTE:" + QByteArray(9 * MiB, 'x')
        << QStringList{"One"} << QList<int>{5, tooLarge};
    QTest::newRow("a card over 8 MB ended by the next BEGIN:VCARD")
        << "BEGIN:VCARD\r\nNOTE:" + QByteArray(9 * MiB, 'x') + "\r\n" + two << QStringList{"Two"}
        << QList<int>{1, tooLarge};
    QTest::newRow("a card of more than 10,000 lines")
        << card("N:One;Ann;;;\r\n" + QByteArray("TEL:1\r\n").repeated(10'000)) + two << QStringList{"Two"}
        << QList<int>{1, tooLarge};
    QTest::newRow("a card of 10,000 lines")
        << card("N:One;Ann;;;\r\n" + QByteArray("TEL:1\r\n").repeated(9'997)) << QStringList{"One"} << QList<int>{};
    QTest::newRow("Address & Notes over 2,000,000 characters")
        << card("N:One;Ann;;;\r\nNOTE:" + QByteArray(2'000'001, 'x')) + two << QStringList{"Two"}
        << QList<int>{1, int(SkipReason::NoteTooLong)};
    QTest::newRow("Address & Notes of 2,000,000 characters")
        << card("N:One;Ann;;;\r\nNOTE:" + QByteArray(2'000'000, 'x')) << QStringList{"One"} << QList<int>{};

    QTest::newRow("a CSV row over 8 MB, the next one read")
        << "Last Name,Notes\nOne,\"" + QByteArray(9 * MiB, 'x') + "\"\nTwo,fine\n"
        << QStringList{"Two"} << QList<int>{2, int(SkipReason::RowTooLarge)};
    QTest::newRow("a CSV quote never closed, over 8 MB")
        << "Last Name,Notes\nOne,fine\nTwo,\"" + QByteArray(9 * MiB, 'x') << QStringList{"One"}
        << QList<int>{3, int(SkipReason::BadRow)};
    QTest::newRow("a CSV note over 2,000,000 characters")
        << "Last Name,Notes\nOne,\"" + QByteArray(2'000'001, 'x') + "\"\nTwo,fine\n"
        << QStringList{"Two"} << QList<int>{2, int(SkipReason::NoteTooLong)};
    QTest::newRow("a CSV row of more than 100,000 columns")
        << "Last Name,Notes\nOne" + QByteArray(",").repeated(100'000) + "\nTwo,fine\n"
        << QStringList{"Two"} << QList<int>{2, int(SkipReason::RowTooLarge)};
    QTest::newRow("a CSV header of more than 100,000 columns")
        << "Last Name" + QByteArray(",x").repeated(100'000) + "\nOne\n"
        << QStringList{} << QList<int>{1, int(SkipReason::RowTooLarge)};
}

void TestContactReader::beyondTheLimits()
{
    QFETCH(QByteArray, bytes);
    const ReadResult atOnce = readContactFile(bytes, English);
    QTEST(lastNames(atOnce), "read");
    QTEST(skips(atOnce), "skipped");

    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const ReadResult inChunks = readDevice(file);
    QTEST(lastNames(inChunks), "read");
    QTEST(skips(inChunks), "skipped");
}

void TestContactReader::hugeFilesInLittleMemory_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QList<int>>("skipped");

    const QByteArray fold = " " + QByteArray(1021, 'x') + "\r\n";
    const QByteArray two = card("N:Two;Bob;;;");
    QTest::newRow("a vCard of one endless folded line")
        << card("N:One;Ann;;;") + "BEGIN:VCARD\r\nN:Big;Ann;;;\r\nNOTE:x\r\n"
        << fold << "END:VCARD\r\n" + two << QList<int>{5, int(SkipReason::CardTooLarge)};
    QTest::newRow("a vCard of one endless line")
        << card("N:One;Ann;;;") + "BEGIN:VCARD\r\nN:Big;Ann;;;\r\nNOTE:" << QByteArray(64 * 1024, 'x')
        << "\r\nEND:VCARD\r\n" + two << QList<int>{5, int(SkipReason::CardTooLarge)};
    QTest::newRow("a CSV file of one endless quoted value")
        << QByteArray("Last Name,Notes\nOne,fine\nBig,\"") << QByteArray(64 * 1024, 'x') << QByteArray("\"\nTwo,\n")
        << QList<int>{3, int(SkipReason::RowTooLarge)};
    QTest::newRow("a vCard of many cards")
        << QByteArray() << card("N:One;Ann;;;\r\nNOTE:" + QByteArray(4000, 'n')) << two << QList<int>{};
}

void TestContactReader::hugeFilesInLittleMemory()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, tail);
    QFETCH(QList<int>, skipped);
    const qint64 size = 512 * MiB;
    GeneratedFile file(head, body, size / body.size(), tail);
    forgetPeakMemory();
    const qint64 before = peakMemoryKiB();
    ContactReader reader(file, English);
    int contacts = 0;
    QList<int> skips;
    for (ContactReader::Step step; (step = reader.next()) != ContactReader::Step::End;) {
        QVERIFY(step != ContactReader::Step::Failed);
        if (step == ContactReader::Step::Contact)
            ++contacts;
        else
            skips << reader.skipped().line << int(reader.skipped().reason);
    }
    const qint64 peak = peakMemoryKiB();
    QCOMPARE(skips, skipped);
    QVERIFY(contacts >= 2);
    QVERIFY(reader.position() >= file.size());
    // A few cards' worth (the largest is 8 MB), not the half gigabyte read.
    QVERIFY2(peak - before < 64 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(peak - before)));
}

// Shapes that once took time with the square of their size: reading them so
// would take hours, far past this test's time limit; read in linear time,
// they take seconds.
void TestContactReader::linearTime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("contacts");
    QTest::addColumn<int>("skipped");

    const QByteArray cr = "BEGIN:VCARD\rVERSION:3.0\rN:Gil;Eva;;;\rTEL:1\rEND:VCARD\r";
    QTest::newRow("lines ended by carriage returns alone") << cr + QByteArray("x\r").repeated(4'000'000) + cr << 2 << 0;
    QTest::newRow("40,000 cards ended by carriage returns alone") << cr.repeated(40'000) << 40'000 << 0;

    // Google's layout: "Phone k - Label" and "Phone k - Value" for k up to
    // 50,000, in 20 rows: read in linear time, and each row then skipped as
    // a card of more numbers than any contact has.
    QByteArray header = "First Name";
    QByteArray row = "Ana";
    for (int k = 1; k <= 49'999; ++k) {
        header += ",Phone " + QByteArray::number(k) + " - Label,Phone " + QByteArray::number(k) + " - Value";
        row += ",Mobile," + QByteArray::number(600'000'000 + k);
    }
    QTest::newRow("a CSV file with 100,000 columns of numbers and labels")
        << header + "\n" + (row + "\n").repeated(20) << 0 << 20;
}

void TestContactReader::linearTime()
{
    QFETCH(QByteArray, bytes);
    const ReadResult atOnce = readContactFile(bytes, English);
    QTEST(int(atOnce.skipped.size()), "skipped");
    QTEST(int(atOnce.contacts.size()), "contacts");
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const ReadResult inChunks = readDevice(file);
    QTEST(int(inChunks.skipped.size()), "skipped");
    QTEST(int(inChunks.contacts.size()), "contacts");
}

QTEST_GUILESS_MAIN(TestContactReader)
#include "tst_contactreader.moc"
