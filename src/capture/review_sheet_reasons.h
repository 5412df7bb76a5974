#pragma once
// The review sheet shows a picture's check reasons, a name's error and a
// wait's reason in the sheet's language, while the log keeps them in
// English. The records keep each such text as a code with its arguments
// beside the English text: "same as P102.htm (99.6% alike)" is
// {"same", ["P102.htm", "99.6"]}.
//
// The codes are read from the English texts the tool writes (the picture
// checks, the command entry, the capture, the desktop and front-window
// waits), so that those keep one wording for the log and need not know the
// sheet. A text the table does not know (a message of the system, a reason
// a later version added) gets no code and is shown as it was written.

#include <QString>
#include <QStringList>

#include <optional>

struct SheetReason {
    QString code;
    QStringList args;

    bool operator==(const SheetReason &other) const
    {
        return code == other.code && args == other.args;
    }
};

// The code and arguments of one of the tool's own texts; nullopt for any
// other text.
std::optional<SheetReason> sheet_reason_of(const QString &english);

// The text of `reason` in `language` (an interface language: "zh_CN"...);
// nullopt for a code this version does not know.
std::optional<QString> sheet_reason_text(const SheetReason &reason, const QString &language);

// The codes of the table, for the tests: every code in every language.
QStringList sheet_reason_codes();
