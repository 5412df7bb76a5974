#pragma once
// Helpers shared by the QtTest programs.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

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
