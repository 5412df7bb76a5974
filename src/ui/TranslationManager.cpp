#include "ui/TranslationManager.h"

TranslationManager::TranslationManager() : current_lang(QStringLiteral("zh_CN")) {}
QString TranslationManager::get(const QString &key, const QList<QVariant> &) const
{
    return key;
}
void TranslationManager::set_language(const QString &) {}
