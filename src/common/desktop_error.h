#pragma once
// The failure type of the desktop calls and of the file utilities around a
// capture: it carries its reason (common/reason.h), whose English is the
// text the log shows.

#include "common/reason.h"

#include <QString>

#include <exception>
#include <stdexcept>

// A failing desktop call or file operation.
class DesktopError : public std::runtime_error
{
public:
    explicit DesktopError(const Reason &reason)
        : std::runtime_error(reason_english(reason).toStdString()), reason_(reason),
          message_(reason_english(reason))
    {
    }
    // A message of the system's own, shown as it is.
    explicit DesktopError(const QString &message) : DesktopError(Reason::message(message)) {}
    const QString &message() const { return message_; }
    const Reason &reason() const { return reason_; }

private:
    Reason reason_;
    QString message_;
};

// The reason of a failure: a DesktopError's, else what() of any other
// exception as the system's message.
inline Reason error_reason(const std::exception &error)
{
    if (auto *desktop_error = dynamic_cast<const DesktopError *>(&error))
        return desktop_error->reason();
    return Reason::message(QString::fromLocal8Bit(error.what()));
}

// The text a failure shows in the log.
inline QString error_text(const std::exception &error)
{
    return reason_english(error_reason(error));
}
