/*
 * Collects the values of a window's edit controls through UI Automation. It creates the automation
 * object, takes the window's element and asks FindAll for every edit-type element in that subtree.
 * For each one, up to a limit, it reads the current value through the value pattern and hands it
 * to the caller's callback. Any failure before the loop ends the walk with no call at all. The
 * BSTR holder frees each value after it has been copied into UTF-8.
 */
#include "core/platform/windows/uia_text_fields.hpp"


#include "core/platform/windows/com_apartment.hpp"
#include "core/platform/windows/uia_interfaces.hpp"
#include "core/platform/windows/utf16.hpp"

namespace quib::windows_platform {
namespace {

// A BSTR freed when it goes.
class OwnedBstr {
public:
    // SysFreeString accepts null, so a holder that was never filled frees nothing.
    ~OwnedBstr() { SysFreeString(text_); }
    BSTR* out() { return &text_; }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_, SysStringLen(text_)) : std::wstring_view(); }

private:
    BSTR text_ = nullptr;
};

}  // namespace

void visit_edit_controls(HWND window, std::size_t limit,
                         const std::function<bool(const std::optional<std::string>&)>& visit) {
    ComApartment com(COINIT_APARTMENTTHREADED);
    if (!com.usable()) return;
    ComPtr<uia::Automation> automation;
    if (FAILED(CoCreateInstance(uia::kCuiAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                                automation.out_void()))) {
        return;
    }
    ComPtr<uia::Element> root;
    if (FAILED(automation->ElementFromHandle(window, root.out())) || !root) return;
    VARIANT edit;
    VariantInit(&edit);
    edit.vt = VT_I4;
    edit.lVal = uia::kEditControlType;
    ComPtr<uia::Condition> is_edit;
    ComPtr<uia::ElementArray> found;
    int count = 0;
    if (FAILED(automation->CreatePropertyCondition(uia::kControlTypeProperty, edit, is_edit.out())) ||
        FAILED(root->FindAll(uia::kTreeScopeSubtree, is_edit.get(), found.out())) || !found ||
        FAILED(found->get_Length(&count))) {
        return;
    }
    // Both bounds apply; for example, 12 controls and a limit of 5 visit indices 0 to 4. An
    // element that cannot be fetched is skipped without a call but still uses up one place of the
    // limit.
    for (int i = 0; i < count && static_cast<std::size_t>(i) < limit; ++i) {
        ComPtr<uia::Element> element;
        if (FAILED(found->GetElement(i, element.out())) || !element) continue;
        ComPtr<uia::ValuePattern> value;
        std::optional<std::string> text;
        OwnedBstr current;
        // The text stays empty when the control has no value pattern or the read fails, so the
        // callback can tell that case from an empty string.
        if (SUCCEEDED(element->GetCurrentPatternAs(uia::kValuePattern, uia::kIidValuePattern, value.out_void())) &&
            value && SUCCEEDED(value->get_CurrentValue(current.out()))) {
            text = to_utf8_lossy(current.view());
        }
        if (!visit(text)) return;
    }
}

}  // namespace quib::windows_platform
