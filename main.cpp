#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    ferncard::ui::useWholeScaleFactors();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QApplication::setApplicationName(QStringLiteral("Ferncard"));
    // The launcher's desktop id, so that the desktop shows the window under
    // Ferncard's own name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ferncard.Ferncard"));
    // The program ends through Exit, the main window's close box, or the
    // Language Setup dialog's close box; never because a window was hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    ferncard::ui::MainWindow window;
    if (!window.Load(QCoreApplication::applicationDirPath()))
        return 1;
    return app.exec();
}
