#pragma once
// The interface texts in five languages and the current language.

#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <utility>
#include <vector>

class TranslationManager
{
public:
    TranslationManager();

    // The text of `key` in the current language, else in "zh_CN", else the
    // key itself. With arguments, "{0}", "{1}", ... are replaced by them;
    // a text that cannot be formatted comes back unformatted.
    QString get(const QString &key, const QList<QVariant> &args = {}) const;

    // Takes one of the five codes; anything else is ignored.
    void set_language(const QString &code);

    QString current_lang;
    std::vector<std::pair<QString, QString>> languages; // code, display name; in combo order
    std::map<QString, std::map<QString, QString>> data; // key -> code -> text
};
