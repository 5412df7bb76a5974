/*
 * Builds a 600 by 500 dialog with a read-only HTML view above an OK button, which closes it with
 * the accepted result; the widgets are children of the dialog, so Qt deletes them with it.
 */
#include "ui/HelpDialog.h"

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

HelpDialog::HelpDialog(const QString &title, const QString &content, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpDialog"));
    setWindowTitle(title);
    resize(600, 500);

    auto *layout = new QVBoxLayout(this);

    text_edit = new QTextEdit(this);
    text_edit->setObjectName(QStringLiteral("text_edit"));
    text_edit->setReadOnly(true);
    text_edit->setHtml(content);
    layout->addWidget(text_edit);

    auto *ok_btn = new QPushButton(QStringLiteral("OK"), this);
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok_btn);
}
