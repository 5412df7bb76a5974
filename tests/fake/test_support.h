#pragma once
// Helpers shared by the QtTest programs.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <map>

// Answers the next modal dialog that opens: calls `answer` with it, from a
// timer, so that a test never waits on a person. Polls until one shows up;
// one that never comes is cleaned up with the application.
inline void answer_next_modal(std::function<void(QWidget *)> answer, int poll_ms = 10)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(poll_ms);
    QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

// Presses the given standard button of the next message box.
inline void press_on_next_message_box(QMessageBox::StandardButton button, QString *title = nullptr,
                                      QString *text = nullptr)
{
    answer_next_modal([=](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (title)
                *title = box->windowTitle();
            if (text)
                *text = box->text();
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
            dialog->reject();
        }
    });
}

// Answers every message box that opens, by its title, and remembers it.
// "Done" gets No and "Exit" Yes unless told otherwise; the rest get OK.
class Boxes : public QObject
{
public:
    Boxes()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            seen << QStringList{box->windowTitle(), box->text()};
            if (on_box)
                on_box(box);
            if (leave_open.contains(box->windowTitle()))
                return;
            QMessageBox::StandardButton choice = QMessageBox::Ok;
            if (const auto it = answers.find(box->windowTitle()); it != answers.end())
                choice = it->second;
            if (QAbstractButton *button = box->button(choice))
                button->click();
            else
                box->reject();
        });
        timer_.start();
    }

    QStringList titles() const
    {
        QStringList list;
        for (const QStringList &box : seen)
            list << box.first();
        return list;
    }

    QList<QStringList> seen; // title, text
    std::map<QString, QMessageBox::StandardButton> answers{
        {QStringLiteral("Done"), QMessageBox::No}, {QStringLiteral("Exit"), QMessageBox::Yes}};
    std::function<void(QMessageBox *)> on_box;
    QStringList leave_open; // titles of boxes nobody answers

private:
    QTimer timer_;
};
