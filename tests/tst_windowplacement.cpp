// Every window on the screen it is shown on, whatever the screen's size and
// scale: a window keeps its designed place where it fits there, moves just
// enough to be wholly visible where it does not, and keeps its top-left
// corner (title bar, menus) on the screen where it cannot fit at all; its
// pictures grow with it. ctest runs this on the usual screen, on a small one,
// at 144 dpi and at twice the scale.

#include "windowfixture.h"

#include "ui/aboutbox.h"

#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using namespace ferncard;

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void languageDialog();
    void mainWindowAndAboutBox();
    void picturesFollowTheScale();

private:
    // `window`, shown, against its inner area's designed place in twips.
    void checkPlace(QWidget* window, int left, int top);
};

void TestWindowPlacement::checkPlace(QWidget* window, int left, int top)
{
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QRect frame = window->frameGeometry();
    const QRect available = window->screen()->availableGeometry();
    const QPoint designed = QPoint(ui::twips(left), ui::twips(top)) - (window->geometry().topLeft() - frame.topLeft());
    const QRect wanted(designed, frame.size());
    const QString seen = QStringLiteral("%1: frame %2,%3 %4x%5 on %6x%7")
                             .arg(window->objectName())
                             .arg(frame.x())
                             .arg(frame.y())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(available.width())
                             .arg(available.height());
    if (available.contains(wanted)) {
        QVERIFY2(frame.topLeft() == designed, qPrintable(seen));
    } else {
        QVERIFY2(available.contains(frame.topLeft()), qPrintable(seen));
        if (frame.width() <= available.width())
            QVERIFY2(frame.left() >= available.left() && frame.right() <= available.right(), qPrintable(seen));
        else
            QVERIFY2(frame.left() == available.left(), qPrintable(seen));
        if (frame.height() <= available.height())
            QVERIFY2(frame.top() >= available.top() && frame.bottom() <= available.bottom(), qPrintable(seen));
        else
            QVERIFY2(frame.top() == available.top(), qPrintable(seen));
    }
    qInfo("%s", qPrintable(seen));
}

void TestWindowPlacement::languageDialog()
{
    WindowFixture fixture(std::nullopt);
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    checkPlace(named(&window, "Form2"), 3525, 2955);
}

void TestWindowPlacement::mainWindowAndAboutBox()
{
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    checkPlace(&window, 1725, 2190);
    window.AboutClick();
    checkPlace(window.aboutBox(), 2280, 1890);
}

// Each picture (the banner, the header's and the About box's icons, a
// message box's icon) is as large as its designed place at the screen's dpi,
// with as many pixels as the screen shows there: at 1.5x and 2x it grows
// with the text around it.
void TestWindowPlacement::picturesFollowTheScale()
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    auto check = [ratio](const QPixmap& picture, QSize designed, const char* what) {
        const QSize shown(ui::twips(designed.width() * 15), ui::twips(designed.height() * 15));
        QVERIFY2(picture.deviceIndependentSize().toSize() == shown, what);
        QVERIFY2(picture.devicePixelRatio() == ratio, what);
    };
    const QSize bannerSize(167, 31);
    const QSize iconSize(32, 32);
    {
        WindowFixture fixture(std::nullopt);
        ui::MainWindow window;
        QVERIFY(window.Load(fixture.folder()));
        check(named<QLabel>(named(&window, "Form2"), "Image1")->pixmap(), bannerSize, "Language Setup banner");
    }
    WindowFixture fixture;
    ui::MainWindow window;
    QVERIFY(window.Load(fixture.folder()));
    check(named<QLabel>(&window, "Image1")->pixmap(), iconSize, "header icon");
    check(named<QLabel>(window.aboutBox(), "Image1")->pixmap(), bannerSize, "About banner");
    check(named<QLabel>(window.aboutBox(), "Image2")->pixmap(), iconSize, "About icon");

    ui::setAskHook({});
    QPixmap messageIcon;
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, look);
            return;
        }
        messageIcon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))->pixmap();
        box->escapeButton()->click();
    };
    QTimer::singleShot(0, look);
    ui::ask(QStringLiteral("Text"), ui::MessageStyle::Warning, QStringLiteral("Ferncard"));
    check(messageIcon, iconSize, "message box icon");
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
