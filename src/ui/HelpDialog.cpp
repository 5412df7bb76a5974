#include "ui/HelpDialog.h"

HelpDialog::HelpDialog(const QString &title, const QString &, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(title);
}
