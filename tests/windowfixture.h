#pragma once

// Driving the windows in tests: message boxes answered by script, the
// program's ending recorded instead of done, controls found by design name.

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

// Records every message box and answers it: the queued answers in order,
// then Yes to questions and OK to the rest. The program's ending is counted
// instead of done.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        ferncard::ui::setAskHook([this](const ferncard::ui::Question& question) {
            asked.push_back(question);
            if (answers.empty())
                return question.style == ferncard::ui::MessageStyle::Confirm ? ferncard::ui::Answer::Yes
                                                                             : ferncard::ui::Answer::Ok;
            const ferncard::ui::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
        ferncard::ui::setEndProgramHook([this] { ++endings; });
    }
    ~MessageRecorder()
    {
        ferncard::ui::setAskHook({});
        ferncard::ui::setEndProgramHook({});
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList messages() const
    {
        QStringList texts;
        for (const ferncard::ui::Question& question : asked)
            texts << question.text;
        return texts;
    }

    std::vector<ferncard::ui::Question> asked;
    std::deque<ferncard::ui::Answer> answers;
    int endings = 0;
};

// A program folder with a book and a settings folder of its own, with the
// language stored (or none, for a first run).
struct WindowFixture : MessageRecorder {
    TestBook book;
    QTemporaryDir config;

    explicit WindowFixture(std::optional<ferncard::LanguageCode> stored = ferncard::English)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        ferncard::CurrentLanguage = 0;
        if (stored)
            ferncard::StoreLanguage(*stored);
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
T* named(const QObject* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

inline QStringList listed(const QObject* window)
{
    QAbstractItemModel* model = named<QListView>(window, "NameList")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

inline int selectedRow(const QObject* window)
{
    return named<ferncard::ui::ListBox>(window, "NameList")->selectedPosition();
}

// Chooses the entry at `row` as a user's click does.
inline void choose(const QObject* window, int row)
{
    auto* list = named<QListView>(window, "NameList");
    list->setCurrentIndex(list->model()->index(row, 0));
}
