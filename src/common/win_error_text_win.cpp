/*
 * Joins the system's text for an error code with the code in hex; code 5 without a text gives
 * "error 0x00000005".
 */
#include "common/win_error_text.h"

QString win_error_text(DWORD code)
{
    // FormatMessageW allocates this buffer itself, so LocalFree has to release it once the text is
    // copied.
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed();
    if (buffer)
        LocalFree(buffer);
    const QString number = QStringLiteral("0x%1").arg(code, 8, 16, QLatin1Char('0'));
    return text.isEmpty() ? QStringLiteral("error %1").arg(number)
                          : QStringLiteral("%1 (%2)").arg(text, number);
}
