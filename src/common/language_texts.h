#pragma once
// A text in the five interface languages, in the order the interface's
// table lists them. The review sheet's words and the reasons use this
// shape, so that a sixth language is one more column in each.

#include <QString>

struct LanguageTexts {
    const char *zh_CN;
    const char *en_US;
    const char *zh_TW;
    const char *ja_JP;
    const char *ko_KR;
};

// The interface languages, the first being the default.
inline constexpr const char *INTERFACE_LANGUAGES[] = {"zh_CN", "en_US", "zh_TW", "ja_JP", "ko_KR"};

// The text in `language`; English for a language the table does not have.
inline const char *text_in(const LanguageTexts &texts, const QString &language)
{
    if (language == QLatin1String("zh_CN"))
        return texts.zh_CN;
    if (language == QLatin1String("zh_TW"))
        return texts.zh_TW;
    if (language == QLatin1String("ja_JP"))
        return texts.ja_JP;
    if (language == QLatin1String("ko_KR"))
        return texts.ko_KR;
    return texts.en_US;
}
