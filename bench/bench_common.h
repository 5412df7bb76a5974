#pragma once
// Small helpers shared by the benchmarks.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

inline void use_offscreen_platform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 where there is none.
inline long proc_status_kb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key) && line.size() > qsizetype(qstrlen(key)) &&
            line.at(qstrlen(key)) == ':')
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resets the peak (VmHWM) to the current resident size, where the kernel allows it.
inline bool reset_peak_rss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly))
        return false;
    return clear.write("5") == 1;
}

// Prints a benchmark's figure and, when the program was given a file name
// (argv[1]), writes it there too: under Wine a program's output may not
// reach the terminal. False when the file cannot be written.
inline bool report_figure(const QByteArray &line, int argc, char *argv[])
{
    std::fputs(line.constData(), stdout);
    if (argc < 2)
        return true;
    QFile out(QString::fromLocal8Bit(argv[1]));
    return out.open(QIODevice::WriteOnly) && out.write(line) == line.size();
}
