#pragma once

#include <QDialog>

class QTextEdit;

// The modal operating guide: the HTML content above an "OK" button.
class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    HelpDialog(const QString &title, const QString &content, QWidget *parent = nullptr);

    QTextEdit *text_edit = nullptr;
};
