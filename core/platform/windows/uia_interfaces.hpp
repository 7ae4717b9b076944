/*
 * Declares, as plain C++ abstract structs, the slice of the UI Automation client API that
 * visit_edit_controls calls: the identifiers for creating the automation object and asking for the
 * value pattern, the property, control-type and pattern numbers it passes, and four interfaces.
 * Each struct derives from IUnknown, so QueryInterface, AddRef and Release come first, and then
 * lists its methods in slot order. A call through one of these pointers lands on whatever sits at
 * that vtable slot. So the number and order of the entries before a used method are what matter,
 * not their names.
 */
#pragma once

// The few UI Automation client interfaces the address reader calls. The
// cross-compiler's headers lack them, so they are declared here: each one
// lists its methods in the interface's own order up to the last one used
// (the order is what COM binds by), with unused slots as placeholders.

#include <objbase.h>
#include <oleauto.h>

namespace quib::windows_platform::uia {

// These must equal, field for field, the identifiers the system uses for the automation class, its
// interface and the value-pattern interface, since CoCreateInstance and GetCurrentPatternAs look
// objects up by them.
inline constexpr CLSID kCuiAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr IID kIidAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr IID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};

// These are passed through as plain ints: the property and its value go into
// CreatePropertyCondition, and the pattern number goes into GetCurrentPatternAs.
inline constexpr int kControlTypeProperty = 30003;
inline constexpr int kEditControlType = 50004;
inline constexpr int kValuePattern = 10002;
inline constexpr int kTreeScopeSubtree = 0x1 | 0x2 | 0x4;  // the element, its children, their descendants

// Nothing is called on it; its pointer only goes from CreatePropertyCondition to FindAll, so it
// needs no slots of its own.
struct Condition : IUnknown {};

struct Element;

// Only these two slots are used: the length is read once, and then each element is fetched by its
// index, from zero.
struct ElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, Element** element) = 0;
};

// The slots run up to GetCurrentPatternAs, the last one called. The entries with unnamed
// parameters are never called and only push the used ones into place, so removing or reordering
// any of them would shift FindAll and GetCurrentPatternAs onto other methods.
struct Element : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, Condition* condition, Element** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, Condition* condition, ElementArray** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, Condition*, IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, Condition*, IUnknown*, ElementArray**) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** object) = 0;
};

// SetValue is unused but must precede get_CurrentValue, whose returned BSTR the caller owns and
// must free.
struct ValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
};

// Only ElementFromHandle and CreatePropertyCondition are called; the other nineteen entries hold
// their slots in order. CreatePropertyCondition takes the VARIANT by value.
struct Automation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(Element*, Element*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND, IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT, IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUnknown*, Element**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(Condition*, IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(Condition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(Condition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(Condition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(Condition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(Condition**) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property, VARIANT value, Condition** condition) = 0;
};

}  // namespace quib::windows_platform::uia
