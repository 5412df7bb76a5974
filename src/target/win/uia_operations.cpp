// The UI Automation calls of the seam, each run on the client's own thread
// (UiaThread) within a time limit.

#include "target/win/WindowsDesktopOperations.h"

#include "target/win/UiaThread.h"
#include "target/win/hang_guard.h"
#include "target/win/uia_com.h"
#include "target/win/win_errors.h"
#include "target/win/win_handles.h"

#include <windows.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace kelvane_uia;

namespace {

// Every UI Automation call but the connection, whose limit the caller gives,
// waits at most this long for the client thread: a hung target application
// must not hang the panel for good.
constexpr double UIA_CALL_LIMIT_SECONDS = 5.0;

// Every UI Automation call: refused at once on a window Windows reports hung,
// else run on the UI Automation thread within `limit_seconds`. All of them
// go through here, so no call waits past its limit on a hung Kelvane.
template <typename Result>
Result uia_call(WindowHandle window, const char *call, double limit_seconds,
                const std::function<Result(UiaThread &, IUIAutomation &)> &job)
{
    refuse_hung(to_hwnd(window), call);
    return UiaThread::instance().run<Result>(job, limit_seconds);
}

QString bstr_of(VARIANT &value)
{
    QString text;
    if (value.vt == VT_BSTR && value.bstrVal)
        text =
            QString::fromWCharArray(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
    VariantClear(&value);
    return text;
}

QString property_text(IUIAutomationElement &element, long property_id)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = element.GetCurrentPropertyValue(property_id, &value);
    if (FAILED(hr))
        throw_hresult("GetCurrentPropertyValue", hr);
    return bstr_of(value);
}

} // namespace

// Each call goes through uia_call: on an element of a window that Windows
// already reports as hung it fails at once instead of running into its
// time limit.

UiaElementPtr WindowsDesktopOperations::uia_connect(WindowHandle hwnd, double timeout_seconds)
{
    return uia_call<UiaElementPtr>(
        hwnd, "UI Automation connect", timeout_seconds,
        [hwnd](UiaThread &self, IUIAutomation &automation) {
            IUIAutomationElement *element = nullptr;
            const HRESULT hr = automation.ElementFromHandle(to_hwnd(hwnd), &element);
            if (FAILED(hr))
                throw_hresult("ElementFromHandle", hr);
            if (!element)
                throw DesktopError(QStringLiteral("ElementFromHandle gave no element"));
            return self.adopt(element, hwnd);
        });
}

std::vector<UiaElementPtr>
WindowsDesktopOperations::uia_edit_descendants(const UiaElementPtr &window)
{
    return uia_call<std::vector<UiaElementPtr>>(
        UiaThread::window_of(window), "UI Automation FindAll", UIA_CALL_LIMIT_SECONDS,
        [window](UiaThread &self, IUIAutomation &automation) {
            IUIAutomationElement &root = UiaThread::element_of(window);
            VARIANT edit;
            VariantInit(&edit);
            edit.vt = VT_I4;
            edit.lVal = UIA_EditControlTypeId;
            IUIAutomationCondition *is_edit = nullptr;
            HRESULT hr =
                automation.CreatePropertyCondition(UIA_ControlTypePropertyId, edit, &is_edit);
            if (FAILED(hr) || !is_edit)
                throw_hresult("CreatePropertyCondition", hr);
            Cleanup release_condition([is_edit] { is_edit->Release(); });

            IUIAutomationElementArray *found = nullptr;
            hr = root.FindAll(TreeScope_Descendants, is_edit, &found);
            if (FAILED(hr))
                throw_hresult("FindAll", hr);
            std::vector<UiaElementPtr> edits;
            if (!found)
                return edits;
            Cleanup release_found([found] { found->Release(); });
            int count = 0;
            hr = found->get_Length(&count);
            if (FAILED(hr))
                throw_hresult("IUIAutomationElementArray::get_Length", hr);
            for (int i = 0; i < count; ++i) {
                IUIAutomationElement *element = nullptr;
                hr = found->GetElement(i, &element);
                if (FAILED(hr))
                    throw_hresult("IUIAutomationElementArray::GetElement", hr);
                if (element)
                    edits.push_back(self.adopt(element, UiaThread::window_of(window)));
            }
            return edits;
        });
}

QString WindowsDesktopOperations::uia_text(const UiaElementPtr &element)
{
    // The name first: an Edit's name is its label or cue ("Command"), which
    // is what tells the command box apart; its value, the text typed into
    // it, stands in only when it has no name.
    return uia_call<QString>(UiaThread::window_of(element), "UI Automation text",
                             UIA_CALL_LIMIT_SECONDS, [element](UiaThread &, IUIAutomation &) {
                                 IUIAutomationElement &target = UiaThread::element_of(element);
                                 const QString name = property_text(target, UIA_NamePropertyId);
                                 return name.isEmpty()
                                            ? property_text(target, UIA_ValueValuePropertyId)
                                            : name;
                             });
}

Rect WindowsDesktopOperations::uia_bounding_rect(const UiaElementPtr &element)
{
    return uia_call<Rect>(
        UiaThread::window_of(element), "UI Automation rectangle", UIA_CALL_LIMIT_SECONDS,
        [element](UiaThread &, IUIAutomation &) {
            IUIAutomationElement &target = UiaThread::element_of(element);
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr =
                target.GetCurrentPropertyValue(UIA_BoundingRectanglePropertyId, &value);
            if (FAILED(hr))
                throw_hresult("GetCurrentPropertyValue(BoundingRectangle)", hr);
            Cleanup clear([&value] { VariantClear(&value); });
            // Left, top, width, height as doubles; an element off every
            // screen has an empty one.
            if (value.vt != (VT_ARRAY | VT_R8) || !value.parray)
                return Rect{};
            double *numbers = nullptr;
            if (FAILED(SafeArrayAccessData(value.parray, reinterpret_cast<void **>(&numbers))))
                throw DesktopError(QStringLiteral("Bounding rectangle cannot be read"));
            Cleanup unaccess([&value] { SafeArrayUnaccessData(value.parray); });
            LONG lower = 0;
            LONG upper = -1;
            SafeArrayGetLBound(value.parray, 1, &lower);
            SafeArrayGetUBound(value.parray, 1, &upper);
            if (upper - lower + 1 < 4)
                return Rect{};
            const int left = static_cast<int>(std::lround(numbers[0]));
            const int top = static_cast<int>(std::lround(numbers[1]));
            return Rect{left, top, left + static_cast<int>(std::lround(numbers[2])),
                        top + static_cast<int>(std::lround(numbers[3]))};
        });
}

void WindowsDesktopOperations::uia_set_focus(const UiaElementPtr &element)
{
    const HWND window = to_hwnd(UiaThread::window_of(element));
    // Activation is asynchronous: right after the window was restored,
    // maximised or asked to the front, the focus can be refused (E_FAIL, the
    // focus did not arrive) and be granted a moment later. An element whose
    // window has gone fails at once, so the caller clicks instead.
    constexpr int ATTEMPTS = 3;
    constexpr DWORD BETWEEN_ATTEMPTS_MS = 60;
    for (int attempt = 1;; ++attempt) {
        try {
            uia_call<bool>(UiaThread::window_of(element), "UI Automation SetFocus",
                           UIA_CALL_LIMIT_SECONDS, [element](UiaThread &, IUIAutomation &) {
                               const HRESULT hr = UiaThread::element_of(element).SetFocus();
                               if (FAILED(hr))
                                   throw_hresult("SetFocus", hr);
                               return true;
                           });
            return;
        } catch (const WindowNotRespondingError &) {
            throw;
        } catch (const DesktopError &) {
            if (attempt == ATTEMPTS || (window && !IsWindow(window)))
                throw;
        }
        Sleep(BETWEEN_ATTEMPTS_MS);
    }
}

std::optional<QString> WindowsDesktopOperations::uia_value(const UiaElementPtr &element,
                                                           double timeout_seconds)
{
    return uia_call<std::optional<QString>>(
        UiaThread::window_of(element), "UI Automation value", timeout_seconds,
        [element](UiaThread &, IUIAutomation &) -> std::optional<QString> {
            IUIAutomationElement &target = UiaThread::element_of(element);
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr = target.GetCurrentPropertyValue(UIA_ValueValuePropertyId, &value);
            if (hr == UIA_E_TIMEOUT)
                throw_not_responding("UI Automation value");
            if (FAILED(hr))
                throw_hresult("GetCurrentPropertyValue(Value)", hr);
            // Without the Value pattern the answer is the "not supported"
            // object or empty, not a string.
            if (value.vt != VT_BSTR) {
                VariantClear(&value);
                return std::nullopt;
            }
            return bstr_of(value);
        });
}

bool WindowsDesktopOperations::uia_has_keyboard_focus(const UiaElementPtr &element,
                                                      double timeout_seconds)
{
    return uia_call<bool>(
        UiaThread::window_of(element), "UI Automation keyboard focus", timeout_seconds,
        [element](UiaThread &, IUIAutomation &) {
            IUIAutomationElement &target = UiaThread::element_of(element);
            VARIANT value;
            VariantInit(&value);
            const HRESULT hr =
                target.GetCurrentPropertyValue(UIA_HasKeyboardFocusPropertyId, &value);
            if (hr == UIA_E_TIMEOUT)
                throw_not_responding("UI Automation keyboard focus");
            if (FAILED(hr))
                throw_hresult("GetCurrentPropertyValue(HasKeyboardFocus)", hr);
            // Anything but a boolean (the "not supported" object) cannot
            // tell: the caller hears it as a failure, not as "no focus".
            const bool is_bool = value.vt == VT_BOOL;
            const bool focused = is_bool && value.boolVal != VARIANT_FALSE;
            VariantClear(&value);
            if (!is_bool)
                throw DesktopError(QStringLiteral("The element does not tell its keyboard focus"));
            return focused;
        });
}
