// Folding and phone keys: the rules that Find matches with, and that telling
// duplicate names and numbers apart will use.

#include "contacts/textfold.h"

#include <QTest>

using namespace ferncard;

class TestTextFold : public QObject
{
    Q_OBJECT

private slots:
    void folds_data();
    void folds();
    void foldingIsIdempotent();
    void sameNames_data();
    void sameNames();
    void phoneKeys_data();
    void phoneKeys();
    void phoneLikeWords_data();
    void phoneLikeWords();
    void sameNumbers_data();
    void sameNumbers();
};

void TestTextFold::folds_data()
{
    QTest::addColumn<QByteArray>("text"); // UTF-8, maybe broken
    QTest::addColumn<QString>("folded");
    QTest::newRow("capital accented") << QByteArray("Álvaro") << "alvaro";
    QTest::newRow("n with tilde") << QByteArray("Núñez") << "nunez";
    QTest::newRow("diaeresis") << QByteArray("MÜLLER") << "muller";
    QTest::newRow("decomposed accent") << QByteArray("Jose\xCC\x81") << "jose";
    QTest::newRow("sharp s") << QByteArray("Straße") << "strasse";
    QTest::newRow("ligature") << QByteArray("ﬁnca") << "finca";
    QTest::newRow("ordinal indicator") << QByteArray("2º B") << "2o b";
    QTest::newRow("dotted capital I") << QByteArray("İstanbul") << "istanbul";
    QTest::newRow("stroked letters") << QByteArray("Øresund Łódź Đorđe") << "oresund lodz dorde";
    QTest::newRow("joined letters") << QByteArray("Æsir Œuvre") << "aesir oeuvre";
    QTest::newRow("greek with tonos") << QByteArray("Άλφα") << "αλφα";
    QTest::newRow("line breaks kept, controls blank")
        << QByteArray("Calle\r\nMadrid\tEspaña\x01") << "calle \nmadrid espana ";
    QTest::newRow("no-break space and soft hyphen") << QByteArray("600\xC2\xA0"
                                                                  "111 Ma\xC2\xAD"
                                                                  "drid")
                                                    << "600 111 madrid";
    QTest::newRow("broken UTF-8") << QByteArray("Ana\xFF Ruiz") << QString::fromUtf8("ana\xEF\xBF\xBD ruiz");
    QTest::newRow("punctuation kept") << QByteArray("O'Brien, +34 (91)") << "o'brien, +34 (91)";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestTextFold::folds()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, folded);
    const std::string result = foldedUtf8(std::string_view(text.constData(), std::size_t(text.size())));
    QCOMPARE(QString::fromStdString(result), folded);
    QVERIFY(result.find('\0') == std::string::npos);
    if (QString::fromUtf8(text).toUtf8() == text) // valid UTF-8 reads the same as text
        QCOMPARE(foldedText(QString::fromUtf8(text)), folded);
}

void TestTextFold::foldingIsIdempotent()
{
    for (const char* text : {"Álvaro Núñez", "Straße", "ﬁnca 2º", "Øresund", "Άλφα", "ǅemal", "ﬃ"}) {
        const QString once = foldedText(QString::fromUtf8(text));
        QCOMPARE(foldedText(once), once);
    }
}

void TestTextFold::sameNames_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("accents and case") << "José Núñez"
                                      << "JOSE NUNEZ" << true;
    QTest::newRow("blanks at the ends") << " Ana "
                                        << "ana" << true;
    QTest::newRow("blank inside counts") << "Ana Belén"
                                         << "AnaBelen" << false;
    QTest::newRow("other letters") << "Muñoz"
                                   << "Munro" << false;
    QTest::newRow("both empty") << ""
                                << " " << true;
}

void TestTextFold::sameNames()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(sameIgnoringCaseAndAccents(a, b), same);
    QCOMPARE(sameIgnoringCaseAndAccents(b, a), same);
}

void TestTextFold::phoneKeys_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("national");
    QTest::addColumn<bool>("trunk");
    QTest::newRow("plus and code") << "+34 600 111 222"
                                   << "34600111222"
                                   << "34"
                                   << "600111222" << false;
    QTest::newRow("double zero") << "0034 600-111"
                                 << "0034600111"
                                 << "34"
                                 << "600111" << false;
    QTest::newRow("one digit code") << "+1 (555) 010-4477"
                                    << "15550104477"
                                    << "1"
                                    << "5550104477" << false;
    QTest::newRow("three digit code") << "+353 21 555"
                                      << "35321555"
                                      << "353"
                                      << "21555" << false;
    QTest::newRow("code typed in part") << "+3"
                                        << "3"
                                        << "3"
                                        << "" << false;
    QTest::newRow("trunk zero") << "020 7946 0018"
                                << "02079460018"
                                << ""
                                << "2079460018" << true;
    QTest::newRow("national") << "(555) 010-4477"
                              << "5550104477"
                              << ""
                              << "5550104477" << false;
    QTest::newRow("plus after a bracket") << "(+34) 91 555"
                                          << "3491555"
                                          << "34"
                                          << "91555" << false;
    QTest::newRow("other digits") << QString::fromUtf8("٦٠٠ ١١١") << "600111"
                                  << ""
                                  << "600111" << false;
    QTest::newRow("extension words") << "555 0101 ext. 12"
                                     << "555010112"
                                     << ""
                                     << "555010112" << false;
    QTest::newRow("no digits") << "n/a"
                               << ""
                               << ""
                               << "" << false;
}

void TestTextFold::phoneKeys()
{
    QFETCH(QString, number);
    QFETCH(QString, digits);
    QFETCH(QString, country);
    QFETCH(QString, national);
    QFETCH(bool, trunk);
    const PhoneKey key = phoneKey(QStringView(number));
    QCOMPARE(QString::fromStdString(key.digits), digits);
    QCOMPARE(QString::fromStdString(key.country), country);
    QCOMPARE(QString::fromStdString(key.national), national);
    QCOMPARE(key.trunk, trunk);
}

void TestTextFold::phoneLikeWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("phoneLike");
    QTest::newRow("digits") << "600111" << true;
    QTest::newRow("dashes") << "600-111-222" << true;
    QTest::newRow("plus") << "+34" << true;
    QTest::newRow("brackets, dot, slash") << "(91).555/01" << true;
    QTest::newRow("blanks") << "600 111" << true;
    QTest::newRow("letters") << "6a" << false;
    QTest::newRow("punctuation alone") << "-" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextFold::phoneLikeWords()
{
    QFETCH(QString, word);
    QFETCH(bool, phoneLike);
    QCOMPARE(isPhoneLike(QStringView(word)), phoneLike);
    const QByteArray utf8 = word.toUtf8();
    QCOMPARE(isPhoneLike(std::string_view(utf8.constData(), std::size_t(utf8.size()))), phoneLike);
}

void TestTextFold::sameNumbers_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("code on one side") << "+34 600 111 222"
                                      << "600111222" << true;
    QTest::newRow("double zero and plus") << "0034 600 111 222"
                                          << "+34 600-111-222" << true;
    QTest::newRow("trunk zero and code") << "020 7946 0018"
                                         << "+44 20 7946 0018" << true;
    QTest::newRow("last digits differ") << "+34 600 111 222"
                                        << "+34 600 111 223" << false;
    QTest::newRow("short numbers") << "555 0101"
                                   << "555-0101" << true;
    QTest::newRow("short numbers differ") << "555 0101"
                                          << "555 0102" << false;
    QTest::newRow("no digits") << ""
                               << "" << false;
}

void TestTextFold::sameNumbers()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(samePhoneNumber(a, b), same);
    QCOMPARE(samePhoneNumber(b, a), same);
    if (same && a.size() > 9)
        QCOMPARE(lastDigits(a.toStdString()), lastDigits(b.toStdString()));
}

QTEST_GUILESS_MAIN(TestTextFold)
#include "tst_textfold.moc"
