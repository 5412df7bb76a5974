#pragma once
// Why a picture is doubted, a name failed or a batch waited: a code with
// its arguments, made where it is found ("same as P102.htm (99.6% alike)"
// is {Same, ["P102.htm", "99.6"]}). The log shows its English, the records
// keep its code beside that English, and the review sheet says it in the
// sheet's language from the code; nothing reads the English back, but the
// reader of earlier versions' records (records/review_sheet_reasons.h).
//
// A message of the system (a Windows error, an exception's text) is a
// Message: its one argument is the text, shown as it is.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class ReasonCode {
    Message, // the system's own words, args[0]
    // A saved picture's checks.
    Blank,
    Same, // the name compared with, the alike share
    StillDrawing,
    Covered, // the covering window's title
    // A name's failures.
    BoxShows, // what the command box showed after typing
    NoReadBack,
    NotResponding, // the call that timed out
    NotInFront,
    NoKeyboardFocus,
    BoxCovered,
    KelvaneOwnWindow,
    WindowSize,
    GrabSize, // the grab's width, height; the window's width, height
    NoGrabber,
    EmptyImage,
    FolderGone, // the folder
    Exists,     // the file
    WriteFailed,
    UiaLate,
    UiaStuck,
    UiaTimeout,   // the seconds
    SystemCall,   // the call, the system's message
    WindowClosed, // the call, the system's message: Kelvane's window went away
    // Why the batch waited.
    DesktopLocked,
    SessionDisconnected,
    SessionInactive,
    SecureDesktop,
    ScreenSaver,
    OtherDesktop, // the desktop's name
    RemoteMinimised,
    KelvaneShows, // the title of Kelvane's own window in front
    InFront,      // the title and program of the window in front
    NothingInFront,
    OtherInFront,
    KelvaneOverBox, // the title of Kelvane's own window over the command box
    OverBox,        // the title and program of the window over the command box
    OtherOverBox,
    ScreenBlack,
    AwayWhileEntered, // the name being entered
};

struct Reason {
    ReasonCode code = ReasonCode::Message;
    QStringList args;

    static Reason message(const QString &text) { return Reason{ReasonCode::Message, {text}}; }
    bool operator==(const Reason &other) const { return code == other.code && args == other.args; }
    bool operator!=(const Reason &other) const { return !(*this == other); }
};

// The text the log shows.
QString reason_english(const Reason &reason);
QStringList reasons_english(const std::vector<Reason> &reasons);

// The code as the records keep it ("same", "box-shows"...); empty for a
// Message, which the records keep as its text only.
QString reason_key(ReasonCode code);
// The code the records name `key`; none for a key this version does not
// know (one of a later version).
std::optional<ReasonCode> reason_code_of_key(const QString &key);

// What the review sheet says of a reason in `language`: a sentence an
// operator reads, and under it, where there is one, the system's own words.
// A Message has no sentence of its own: the sheet's outcome says what failed.
struct ReasonSentence {
    QString text;
    QString detail;
};
ReasonSentence reason_sentence(const Reason &reason, const QString &language);

// Every code, for the tests.
std::vector<ReasonCode> all_reason_codes();
