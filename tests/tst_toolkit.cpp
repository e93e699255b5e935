#include "language/captions.h"
#include "language/languagesetting.h"
#include "ui/applylanguage.h"
#include "ui/toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace ferncard;

class TestToolkit : public QObject
{
    Q_OBJECT

private slots:
    void plainCaption_data();
    void plainCaption();
    void fitWithin_data();
    void fitWithin();
    void messageBox_data();
    void messageBox();
    void messageBoxOnMainWindow();
};

void TestToolkit::plainCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::newRow("double ampersand") << "Address && Notes"
                                      << "Address & Notes";
    QTest::newRow("access key") << "A&yuda"
                                << "Ayuda";
    QTest::newRow("trailing ampersand") << "Fax &"
                                        << "Fax &";
    QTest::newRow("none") << "Fono"
                          << "Fono";
}

void TestToolkit::plainCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(ui::plainCaption(caption), shown);
}

// A window keeps its place when it fits on the screen's free area; otherwise
// it moves just enough, and a window too big for the area keeps its top-left
// corner (title bar and menus) on the screen.
void TestToolkit::fitWithin_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 800, 600);
    QTest::newRow("fits: stays") << QRect(100, 100, 300, 200) << screen << QPoint(100, 100);
    QTest::newRow("touches the corner: stays") << QRect(500, 400, 300, 200) << screen << QPoint(500, 400);
    QTest::newRow("past the right edge: just enough left") << QRect(600, 100, 300, 200) << screen << QPoint(500, 100);
    QTest::newRow("past the bottom: just enough up") << QRect(100, 500, 300, 200) << screen << QPoint(100, 400);
    QTest::newRow("above the top: down to it") << QRect(100, -50, 300, 200) << screen << QPoint(100, 0);
    QTest::newRow("taller than the screen: top at the top") << QRect(100, 100, 300, 700) << screen << QPoint(100, 0);
    QTest::newRow("bigger than the screen: top-left at its corner")
        << QRect(200, 200, 900, 700) << screen << QPoint(0, 0);
    QTest::newRow("wholly off a small screen") << QRect(235, 197, 280, 190) << QRect(0, 0, 200, 150) << QPoint(0, 0);
    QTest::newRow("free area beside a panel") << QRect(10, 10, 300, 200) << QRect(50, 30, 750, 570) << QPoint(50, 30);
}

void TestToolkit::fitWithin()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(ui::fitWithin(frame, available), QRect(placed, frame.size()));
}

// The real message box: the program's font and icon, buttons and the
// detail's button in the current language, the engine's words as detail.
void TestToolkit::messageBox_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<ui::MessageStyle>("style");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<ui::Answer>("escape");
    QTest::newRow("English question") << 1 << ui::MessageStyle::Confirm << QString() << QStringList{"&Yes", "&No"}
                                      << ui::Answer::No;
    QTest::newRow("Spanish warning with detail")
        << 2 << ui::MessageStyle::Warning << QStringLiteral("/home/ana/fernbook.mdb\n\ndatabase is locked")
        << QStringList{"OK", "Mostrar detalles..."} << ui::Answer::Ok;
    QTest::newRow("English stop with detail")
        << 1 << ui::MessageStyle::Critical << QStringLiteral("/home/ana/fernbook.mdb\n\nfile is not a database")
        << QStringList{"OK", "Show Details..."} << ui::Answer::Ok;
}

void TestToolkit::messageBox()
{
    QFETCH(int, code);
    QFETCH(ui::MessageStyle, style);
    QFETCH(QString, detail);
    QFETCH(QStringList, buttons);
    QFETCH(ui::Answer, escape);
    CurrentLanguage = LanguageCode(code);
    ui::useQtLanguage(LanguageCode(code)); // as ApplyLanguage does: Qt's words, the detail button's among them

    bool seen = false;
    QFont font;
    QImage icon;
    QString shownDetail;
    QStringList shownButtons;
    QString defaultButton;
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, look);
            return;
        }
        seen = true;
        font = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->font();
        icon = box->windowIcon().pixmap(16, 16).toImage();
        shownDetail = box->detailedText();
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
            shownButtons << button->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        box->escapeButton()->click();
    };
    QTimer::singleShot(0, look);
    const ui::Answer answer = ui::ask(QStringLiteral("Text"), style, QStringLiteral("Ferncard"), detail);

    QVERIFY(seen);
    QCOMPARE(answer, escape);
    QCOMPARE(font.families(), ui::formFont().families());
    QCOMPARE(font.pointSizeF(), ui::formFont().pointSizeF());
    QCOMPARE(icon, ui::applicationIcon().pixmap(16, 16).toImage());
    QCOMPARE(shownDetail, detail);
    shownButtons.sort();
    buttons.sort();
    QCOMPARE(shownButtons, buttons);
    // A question's default is No, so a hasty Enter does nothing harmful.
    QCOMPARE(defaultButton, style == ui::MessageStyle::Confirm ? MessageText(Message::ButtonNo, CurrentLanguage)
                                                               : MessageText(Message::ButtonOk, CurrentLanguage));
}

// Just after a file or progress dialog closes no window is active: a box
// shown then is centred on the main window, not on the screen, and is wide
// enough that a window manager's title bar shows its whole title beside the
// frame's icon and buttons.
void TestToolkit::messageBoxOnMainWindow()
{
    CurrentLanguage = English;
    QMainWindow window;
    window.setGeometry(420, 260, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());

    const QString title = QStringLiteral("Ferncard");
    QWidget* parent = nullptr;
    QRect shown;
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            QTimer::singleShot(10, look);
            return;
        }
        parent = box->parentWidget();
        shown = box->geometry();
        box->escapeButton()->click();
    };
    QTimer::singleShot(0, look);
    ui::ask(QStringLiteral("Contacts added: 2"), ui::MessageStyle::Information, title);

    QCOMPARE(parent, &window);
    QVERIFY2((shown.center() - window.geometry().center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box at %1,%2").arg(shown.center().x()).arg(shown.center().y())));
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // The title, the window's icon and three buttons, each as wide as the bar is tall.
    QVERIFY(shown.width() >= metrics.horizontalAdvance(title) + 4 * 2 * metrics.height());
}

QTEST_MAIN(TestToolkit)
#include "tst_toolkit.moc"
