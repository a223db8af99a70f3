// Lists what Windows' accessibility interface (MSAA) tells of the controls of
// a top-level window, as a screen reader asks it: the role and the name of
// each shown child window, one a line ("role<TAB>name<TAB>window class").
//
//   msaa_names.exe TITLE [SECONDS]
//
// Waits up to SECONDS (default 30) for a window titled TITLE; exit status 1
// when none comes. Built with mingw-w64 and run under wine beside the program.

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

void print_control(HWND child) {
    wchar_t window_class[80] = L"";
    GetClassNameW(child, window_class, 80);
    IAccessible* accessible = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                     reinterpret_cast<void**>(&accessible));
    if (FAILED(found) || accessible == nullptr) {
        std::wprintf(L"-\t(no accessible object: 0x%08lx)\t%ls\n", static_cast<unsigned long>(found), window_class);
        return;
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    accessible->get_accName(self, &name);
    VARIANT role;
    VariantInit(&role);
    wchar_t role_text[80] = L"?";
    if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4) {
        GetRoleTextW(static_cast<DWORD>(role.lVal), role_text, 80);
    }
    std::wprintf(L"%ls\t%ls\t%ls\n", role_text, name ? name : L"", window_class);
    if (name) SysFreeString(name);
    accessible->Release();
}

BOOL CALLBACK each_child(HWND child, LPARAM) {
    if (IsWindowVisible(child)) print_control(child);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fwprintf(stderr, L"usage: msaa_names TITLE [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 30;
    CoInitialize(nullptr);
    HWND top = nullptr;
    for (int tenths = 0; tenths < seconds * 10 && top == nullptr; ++tenths) {
        top = FindWindowW(nullptr, argv[1]);
        if (top == nullptr) Sleep(100);
    }
    if (top == nullptr) {
        std::fwprintf(stderr, L"no window titled %ls\n", argv[1]);
        return 1;
    }
    Sleep(1000);  // its controls made and laid out
    EnumChildWindows(top, each_child, 0);
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}
