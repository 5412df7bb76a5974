#pragma once
// The failure type of the desktop calls and of the file utilities around a
// capture: its message is the text the log shows.

#include <QString>

#include <exception>
#include <stdexcept>

// A failing desktop call or file operation. The message is the text the log
// shows.
class DesktopError : public std::runtime_error
{
public:
    explicit DesktopError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The text a failure shows in the log: a DesktopError's message, else what()
// of any other exception.
inline QString error_text(const std::exception &error)
{
    if (auto *desktop_error = dynamic_cast<const DesktopError *>(&error))
        return desktop_error->message();
    return QString::fromLocal8Bit(error.what());
}
