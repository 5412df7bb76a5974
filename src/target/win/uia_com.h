#pragma once
// The few UI Automation client interfaces this tool calls, declared here
// because Debian's mingw-w64 ships uiautomationclient.h as a stub without
// them. They live in their own namespace, so they never collide with the
// full declarations of a Windows SDK when the build has one.
//
// A COM call goes through the vtable slot, so every method up to the last
// one called is declared in the order of the published UIAutomationClient.idl
// (Microsoft's reference pages list them alphabetically, which is not the
// vtable order). Slot numbers count IUnknown's three methods as 0 to 2.
// Methods never called are declared with their parameter types as void
// pointers: only their place in the table matters.

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace kelvane_uia {

// {FF48DBA4-60EF-4201-AA87-54103EEF594E}
inline constexpr CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}
inline constexpr IID IID_IUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

// Property, control type and scope values of UIAutomationClient.idl.
constexpr long UIA_BoundingRectanglePropertyId = 30001; // VT_R8 array: left, top, width, height
constexpr long UIA_ControlTypePropertyId = 30003;
constexpr long UIA_NamePropertyId = 30005;
constexpr long UIA_HasKeyboardFocusPropertyId = 30008; // VT_BOOL
constexpr long UIA_ValueValuePropertyId = 30045;
constexpr long UIA_EditControlTypeId = 50004;
constexpr int TreeScope_Descendants = 4;
// UI Automation's own verdict on a provider that took too long to answer.
constexpr long UIA_E_TIMEOUT = static_cast<long>(0x80131505L);

struct IUIAutomationCondition : public IUnknown {
    // No methods of its own: created by IUIAutomation, handed to FindAll.
};

struct IUIAutomationElement;

struct IUIAutomationElementArray : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int *length) = 0;                        // 3
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement **) = 0; // 4
};

struct IUIAutomationElement : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;                                // 3
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void *) = 0;                      // 4
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition *, // 5
                                                IUIAutomationElement **found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition *, // 6
                                              IUIAutomationElementArray **found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void *, void *, void *) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void *, void *, void *) = 0;   // 8
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void *, void *) = 0;                // 9
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(long property_id,             // 10
                                                              VARIANT *value) = 0;
};

struct IUIAutomation : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(void *, void *, void *) = 0;   // 3
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void *, void *, void *) = 0; // 4
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(void *) = 0;                    // 5
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND hwnd,                   // 6
                                                        IUIAutomationElement **element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, void *) = 0;                   // 7
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(void *) = 0;                         // 8
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(void *, void *) = 0;          // 9
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, void *, void *) = 0; // 10
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, void *, void *) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(void *, void *) = 0;       // 12
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(void *, void *) = 0;                  // 13
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(void *) = 0;                     // 14
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(void *) = 0;                     // 15
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(void *) = 0;                         // 16
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(void *) = 0;                      // 17
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(void *) = 0;                  // 18
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(void *) = 0;                  // 19
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(void *) = 0;                        // 20
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(void *) = 0;                       // 21
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(void *) = 0;                      // 22
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(                               // 23
        long property_id, VARIANT value, IUIAutomationCondition **condition) = 0;
};

} // namespace kelvane_uia
