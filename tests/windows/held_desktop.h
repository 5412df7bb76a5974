#pragma once
// The system's desktop seam with one difference: once armed, the capture
// worker's next ShowWindow never returns. It stands for a call into a
// Kelvane that stops answering for longer than any close waits, so that a
// test knows the worker is stuck rather than between two calls.

#include "target/win/WindowsDesktopOperations.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>

class HeldDesktop : public WindowsDesktopOperations
{
public:
    using WindowsDesktopOperations::WindowsDesktopOperations;

    void arm() { armed_ = true; }
    bool holding() const { return holding_; }

    void show_window(WindowHandle hwnd, ShowCommand command) override
    {
        if (armed_ && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            holding_ = true;
            never_.acquire(); // released by nothing: the process ends around it
        }
        WindowsDesktopOperations::show_window(hwnd, command);
    }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> holding_{false};
    QSemaphore never_;
};
