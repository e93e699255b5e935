#pragma once

// A program folder with a book and a settings folder of its own, the message
// boxes answered by script, and the program's ending recorded instead of done.

#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "language/languagesetting.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QListView>
#include <QSettings>
#include <QTest>

#include <deque>

struct WindowFixture {
    struct Question {
        QString text;
        int style;
        QString title;
    };

    TestBook book;
    QTemporaryDir config;
    std::vector<Question> asked;
    std::deque<int> answers; // given in order; Yes once they run out
    int endings = 0;

    explicit WindowFixture(std::optional<ferncard::LanguageCode> stored = ferncard::English)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        ferncard::CurrentLanguage = 0;
        if (stored)
            ferncard::StoreLanguage(*stored);
        ferncard::ui::setAskHook([this](const QString& text, int style, const QString& title) {
            asked.push_back({text, style, title});
            if (answers.empty())
                return (style & 0xf) == ferncard::ui::StyleYesNo ? ferncard::ui::AnswerYes : ferncard::ui::AnswerOk;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        ferncard::ui::setEndProgramHook([this] { ++endings; });
    }

    ~WindowFixture()
    {
        ferncard::ui::setAskHook({});
        ferncard::ui::setEndProgramHook({});
    }

    QString folder() const { return book.dir.path(); }

    void add(std::initializer_list<ferncard::ContactRecord> records) const
    {
        RawBook raw(book.path);
        for (const ferncard::ContactRecord& record : records)
            raw.insert(record);
    }

    QString storedLanguageText() const
    {
        QSettings settings(QStringLiteral("Ferncard"), QStringLiteral("Ferncard"));
        return settings.value(QStringLiteral("Config/Language")).toString();
    }
};

template <typename T = QWidget>
T* named(QObject* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

inline QStringList listed(QObject* window)
{
    QAbstractItemModel* model = named<QListView>(window, "NameList")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

inline int selectedRow(QObject* window)
{
    const QModelIndexList rows = named<QListView>(window, "NameList")->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Chooses the entry at `row` as a user's click does.
inline void choose(QObject* window, int row)
{
    auto* list = named<QListView>(window, "NameList");
    list->setCurrentIndex(list->model()->index(row, 0));
}
