#pragma once

// Driving the windows in tests: message boxes answered by script, the
// program's ending recorded instead of done, controls found by design name.

#include "testbook.h"

#include "contacts/contactdirectory.h"
#include "contacts/contactstore.h"
#include "language/languagesetting.h"
#include "ui/listbox.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <deque>

// Records every message box and answers it: the queued answers in order,
// then Yes to questions and OK to the rest. The program's ending is counted
// instead of done. The busy sign's coming and going and the message boxes
// are kept in order in `timeline` ("busy", "idle", "message").
class MessageRecorder
{
public:
    MessageRecorder()
    {
        ferncard::ui::setAskHook([this](const ferncard::ui::Question& question) {
            asked.push_back(question);
            timeline << QStringLiteral("message");
            if (whenAsked)
                whenAsked();
            if (answers.empty())
                return question.style == ferncard::ui::MessageStyle::Confirm ? ferncard::ui::Answer::Yes
                                                                             : ferncard::ui::Answer::Ok;
            const ferncard::ui::Answer answer = answers.front();
            answers.pop_front();
            return answer;
        });
        ferncard::ui::setEndProgramHook([this] { ++endings; });
        ferncard::ui::setBusyHook([this](bool shown) {
            timeline << (shown ? QStringLiteral("busy") : QStringLiteral("idle"));
            if (shown && whenBusy)
                whenBusy();
        });
    }
    ~MessageRecorder()
    {
        ferncard::ui::setAskHook({});
        ferncard::ui::setEndProgramHook({});
        ferncard::ui::setBusyHook({});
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
    QStringList timeline;
    std::function<void()> whenBusy;  // runs as the busy sign comes
    std::function<void()> whenAsked; // runs as a message box comes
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
    QAbstractItemModel* model = named<QAbstractItemView>(window, "NameList")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

// Lets the window read the rest of a long list, as it does once it has
// painted the first screenful.
inline bool waitForWholeList(const ferncard::ui::MainWindow& window)
{
    return QTest::qWaitFor([&] { return !window.listFilling(); }, 10000);
}

inline int selectedRow(const QObject* window)
{
    return named<ferncard::ui::ListBox>(window, "NameList")->selectedPosition();
}

// Chooses the entry at `row` as a user's click does.
inline void choose(const QObject* window, int row)
{
    auto* list = named<QAbstractItemView>(window, "NameList");
    list->setCurrentIndex(list->model()->index(row, 0));
}
