// ferncard-startup-probe [--whole] FOLDER: the program's start-up, as main.cpp
// runs it, on the book in FOLDER, ending at the main window's first paint
// (see exitAfterFirstPaint), or with --whole once the whole list has been
// read and painted (exitWhenWholePainted). The benchmarks time it as a whole
// process. The language must be stored already (XDG_CONFIG_HOME), or the
// first-run dialog would wait for a person; the probe gives up then.

#include "bench/firstpaintexit.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ferncard"));
    QApplication::setApplicationName(QStringLiteral("Ferncard"));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool whole = argc == 3 && std::strcmp(argv[1], "--whole") == 0;
    if (argc != 2 && !whole) {
        std::fprintf(stderr, "usage: ferncard-startup-probe [--whole] FOLDER\n");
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
    if (whole)
        ferncard::bench::exitWhenWholePainted(&window, [&window] { return !window.listFilling(); });
    else
        ferncard::bench::exitAfterFirstPaint(&window);
    if (!window.Load(QString::fromLocal8Bit(argv[argc - 1])))
        return 1;
    if (!window.isVisible()) {
        std::fprintf(stderr, "ferncard-startup-probe: no stored language; the first-run dialog would wait\n");
        return 3;
    }
    return app.exec();
}
