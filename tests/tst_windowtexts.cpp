// Nothing clips: every caption of every window fits its control, in both
// languages, and the name list shows whole rows, at the screen's dpi. ctest
// runs this at 96, 120 and 144 dpi, where the fonts do not grow exactly as
// the twips do.

#include "windowfixture.h"

#include "ui/aboutbox.h"
#include "ui/applylanguage.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

using namespace ferncard;

class TestWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void captionsFit_data();
    void captionsFit();
    void listShowsWholeRows();
};

namespace {

// The controls of `window` whose caption is cut: each named with what it
// needs and what it has.
QStringList clipped(QWidget* window)
{
    QStringList cut;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isHidden() && !qobject_cast<QPushButton*>(control))
            continue;
        QSize needed;
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->wordWrap())
            needed = label->sizeHint();
        else if (auto* option = qobject_cast<QRadioButton*>(control))
            needed = QSize(option->sizeHint().width(), 0); // the indicator's margins may overhang its height
        else if (auto* button = qobject_cast<QPushButton*>(control))
            needed = QSize(button->fontMetrics().horizontalAdvance(ui::plainCaption(button->text()))
                               + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button),
                           button->fontMetrics().height());
        else
            continue;
        if (needed.width() > control->width() || needed.height() > control->height())
            cut << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                       .arg(control->objectName(), control->property("text").toString())
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(control->width())
                       .arg(control->height());
    }
    return cut;
}

} // namespace

void TestWindowTexts::captionsFit_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("English") << 1;
    QTest::newRow("Spanish") << 2;
}

void TestWindowTexts::captionsFit()
{
    QFETCH(int, code);
    qInfo("at %.0f dpi", QGuiApplication::primaryScreen()->logicalDotsPerInch());
    WindowFixture fixture(std::nullopt);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QWidget* dialog = named(&window, "Form2");
    QVERIFY2(clipped(dialog).isEmpty(), qPrintable(clipped(dialog).join(QLatin1String("; "))));
    named<QPushButton>(dialog, "Command1")->click(); // English
    ui::ApplyLanguage(LanguageCode(code), &window, window.aboutBox());
    QVERIFY2(clipped(&window).isEmpty(), qPrintable(clipped(&window).join(QLatin1String("; "))));
    window.AboutClick();
    QVERIFY2(clipped(window.aboutBox()).isEmpty(), qPrintable(clipped(window.aboutBox()).join(QLatin1String("; "))));
}

void TestWindowTexts::listShowsWholeRows()
{
    WindowFixture fixture;
    for (int i = 0; i < 20; ++i)
        fixture.add({contact(QStringLiteral("Name %1").arg(i), QStringLiteral("Ñúñez"))});
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* list = named<QAbstractItemView>(&window, "NameList");
    const int row = list->sizeHintForRow(0);
    QVERIFY(row > 0);
    QCOMPARE(list->viewport()->height() % row, 0);
    QVERIFY(list->viewport()->height() / row >= 5);
    QVERIFY(list->geometry().bottom() < named(&window, "Label1")->geometry().top()); // nothing under it
}

QTEST_MAIN(TestWindowTexts)
#include "tst_windowtexts.moc"
