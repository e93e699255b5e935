// ferncard-startup-probe FOLDER: the program's start-up, as main.cpp runs it,
// on the book in FOLDER, ending at the main window's first paint (see
// exitAfterFirstPaint). The benchmarks time it as a whole process. The
// language must be stored already (XDG_CONFIG_HOME), or the first-run dialog
// would wait for a person; the probe gives up then.

#include "bench/firstpaintexit.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QApplication::setApplicationName(QStringLiteral("Ferncard"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferncard-startup-probe FOLDER\n");
        return 2;
    }
    // Nobody is there to answer: a message box is a failed start-up.
    ferncard::ui::setAskHook([](const ferncard::ui::Question& question) -> ferncard::ui::Answer {
        std::fprintf(stderr, "ferncard-startup-probe: %s\n%s\n", qPrintable(question.text),
                     qPrintable(question.detail));
        std::fflush(stderr);
        std::_Exit(1);
    });

    ferncard::ui::MainWindow window;
    ferncard::bench::exitAfterFirstPaint(&window);
    if (!window.Load(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (!window.isVisible()) {
        std::fprintf(stderr, "ferncard-startup-probe: no stored language; the first-run dialog would wait\n");
        return 3;
    }
    return app.exec();
}
