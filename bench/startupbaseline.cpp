// ferncard-startup-baseline: the least a window like Ferncard's costs to start:
// a main window with a menu bar, an empty list view, sort options, text boxes
// and buttons, no book and no settings, ending at its first paint as the
// start-up probe does. The benchmarks hold the probe's time against it.

#include "bench/firstpaintexit.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Baseline"));

    for (const char* title : {"&File", "&Options", "&Help"})
        window.menuBar()->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));

    auto* form = new QWidget(&window);
    auto* grid = new QGridLayout(form);
    auto* list = new QListView(form);
    list->setModel(new QStringListModel(list));
    list->setUniformItemSizes(true);
    grid->addWidget(list, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Sort by:"), form), 1, 0);
    auto* first = new QRadioButton(QStringLiteral("First Name"), form);
    first->setChecked(true);
    grid->addWidget(first, 1, 1);
    grid->addWidget(new QRadioButton(QStringLiteral("Last Name"), form), 1, 2);
    for (int row = 2; row < 7; ++row)
        grid->addWidget(new QLineEdit(form), row, 0, 1, 2);
    grid->addWidget(new QPlainTextEdit(form), 2, 2, 3, 1);
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QPushButton(QStringLiteral("Button"), form), 7, column);
    grid->addWidget(new QPushButton(QStringLiteral("Button"), form), 8, 0);
    grid->addWidget(new QPushButton(QStringLiteral("Button"), form), 8, 1);
    window.setCentralWidget(form);

    ferncard::bench::exitAfterFirstPaint(&window);
    window.show();
    return app.exec();
}
