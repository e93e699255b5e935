#include "language/languagesetting.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ferncard;

// Each case gets a settings folder of its own, so no test touches a real
// user's settings and no case sees another's file.
class TestLanguageSetting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storedLanguage_data();
    void storedLanguage();
    void storeReachesTheFile_data();
    void storeReachesTheFile();
    void unusableSettingsFile_data();
    void unusableSettingsFile();

private:
    QString settingsFile() const { return m_folder->filePath(QStringLiteral("Ferncard/Ferncard.conf")); }
    void writeSettings(const QByteArray& content)
    {
        QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("Ferncard")));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestLanguageSetting::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder->path());
}

void TestLanguageSetting::storedLanguage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected"); // 0: none stored, ask again
    QTest::newRow("no file") << QByteArray() << 0;
    QTest::newRow("no key") << QByteArray("[Config]\nOther=1\n") << 0;
    QTest::newRow("minus one") << QByteArray("[Config]\nLanguage=-1\n") << 0;
    QTest::newRow("English") << QByteArray("[Config]\nLanguage=1\n") << 1;
    QTest::newRow("Spanish") << QByteArray("[Config]\nLanguage=2\n") << 2;
    QTest::newRow("other number") << QByteArray("[Config]\nLanguage=3\n") << 0;
    QTest::newRow("zero") << QByteArray("[Config]\nLanguage=0\n") << 0;
    QTest::newRow("leading zero") << QByteArray("[Config]\nLanguage=01\n") << 0;
    QTest::newRow("too big for 16 bits") << QByteArray("[Config]\nLanguage=65537\n") << 0;
    QTest::newRow("word") << QByteArray("[Config]\nLanguage=English\n") << 0;
    QTest::newRow("empty") << QByteArray("[Config]\nLanguage=\n") << 0;
    QTest::newRow("quoted blanks") << QByteArray("[Config]\nLanguage=\" 2 \"\n") << 0;
    QTest::newRow("a list") << QByteArray("[Config]\nLanguage=1, 2\n") << 0;
    QTest::newRow("wrong section") << QByteArray("[General]\nLanguage=2\n") << 0;
    QTest::newRow("garbage lines around") << QByteArray("\x01\x02garbage\n=\n[[[\n[Config]\nLanguage=2\n]]]\n") << 2;
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00\x01\x02\x03", 6) << 0;
}

void TestLanguageSetting::storedLanguage()
{
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    if (!content.isNull())
        writeSettings(content);
    const std::optional<LanguageCode> stored = ReadStoredLanguage();
    QCOMPARE(stored.value_or(0), expected);
}

void TestLanguageSetting::storeReachesTheFile_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

void TestLanguageSetting::storeReachesTheFile()
{
    QFETCH(int, code);
    writeSettings("[Config]\nLanguage=junk\n[[[\n");
    QVERIFY(StoreLanguage(LanguageCode(code)));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Language=" + QByteArray::number(code)));
    QCOMPARE(ReadStoredLanguage().value_or(0), code);
}

// A settings folder that cannot be made, or a folder where the file belongs:
// the choice is reported as not stored, and reading finds none.
void TestLanguageSetting::unusableSettingsFile_data()
{
    QTest::addColumn<bool>("fileAsFolder");
    QTest::newRow("settings folder is a file") << false;
    QTest::newRow("settings file is a folder") << true;
}

void TestLanguageSetting::unusableSettingsFile()
{
    QFETCH(bool, fileAsFolder);
    if (fileAsFolder) {
        QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("Ferncard/Ferncard.conf")));
    } else {
        QFile blocker(m_folder->filePath(QStringLiteral("Ferncard")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QVERIFY(!StoreLanguage(Spanish));
    QVERIFY(!ReadStoredLanguage().has_value());
}

QTEST_GUILESS_MAIN(TestLanguageSetting)
#include "tst_languagesetting.moc"
