// The wall at functions that Windows calls: whatever their body throws, a
// window procedure called by user32, a thread start routine run by kernel32
// and a COM method called by oleaut32 answer their failure value, and the
// ERROR line names what was thrown and where it was caught.
#include "foundation/callback_guard.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <comdef.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/log_capture.h"
#include "foundation/system_error_text.h"

namespace {

// What the body of the function under test does.
std::function<void()> g_body;

constexpr LRESULT kProcedureFailure = 0x5A5A;
constexpr DWORD kThreadFailure = 7;

LRESULT CALLBACK guardedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP)
        return DefWindowProcW(window, message, wParam, lParam);
    return guardCallback(TDS_HERE("test window procedure"), kProcedureFailure, [] {
        g_body();
        return LRESULT(1);
    });
}

DWORD WINAPI guardedThreadStart(void*) {
    return guardCallback(TDS_HERE("test thread start"), kThreadFailure, [] {
        g_body();
        return DWORD(0);
    });
}

// A COM object with one method of its own after IUnknown's three.
class Guarded : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = riid == IID_IUnknown ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    virtual HRESULT STDMETHODCALLTYPE Work() {
        return guardCallback(TDS_HERE("test COM method"), E_UNEXPECTED, [] {
            g_body();
            return S_OK;
        });
    }
};

// Each frame answers: the function's answer as the system passed it back.
LONG_PTR throughWindowProcedure() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &guardedProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TdsGuardedProcedure";
    RegisterClassExW(&wc);
    // A message-only window: nothing on the screen.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    EXPECT_NE(window, nullptr);
    const LRESULT answer = SendMessageW(window, WM_APP, 0, 0);
    DestroyWindow(window);
    return answer;
}

LONG_PTR throughThreadStart() {
    HANDLE thread = CreateThread(nullptr, 0, &guardedThreadStart, nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

LONG_PTR throughComMethod() {
    Guarded object;
    VARIANT result;
    VariantInit(&result);
    const HRESULT call = DispCallFunc(&object, 3 * sizeof(void*), CC_STDCALL, VT_I4, 0, nullptr, nullptr, &result);
    EXPECT_EQ(call, S_OK);
    return result.lVal;
}

TEST(CallbackGuard, ThrowingBody_AnswersTheFailureAndLogsAtTheCatchSite) {
    const struct {
        const char* frame;
        std::function<LONG_PTR()> call;
        LONG_PTR success;
        LONG_PTR failure;
    } frames[] = {
        {"test window procedure", &throughWindowProcedure, 1, kProcedureFailure},
        {"test thread start", &throughThreadStart, 0, kThreadFailure},
        {"test COM method", &throughComMethod, S_OK, E_UNEXPECTED},
    };
    const struct {
        const char* kind;
        std::function<void()> body;
        std::string message;
    } bodies[] = {
        {"standard exception", [] { throw std::runtime_error("boom"); }, "Exception with message 'boom' caught"},
        {"COM support error", [] { throw _com_error(E_ACCESSDENIED); },
         "Exception with message 'COM error 0x80070005 (" + getSystemErrorDescription(ERROR_ACCESS_DENIED) +
             ")' caught"},
        {"anything else", [] { throw 42; }, "Unknown exception caught"},
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.frame);
        {
            testutil::LogCapture log;
            g_body = [] {};
            EXPECT_EQ(frame.call(), frame.success);
            EXPECT_EQ(log.text(), "");
        }
        for (const auto& body : bodies) {
            SCOPED_TRACE(body.kind);
            testutil::LogCapture log;
            g_body = body.body;
            EXPECT_EQ(frame.call(), frame.failure);
            // One entry, from this file's catch site of the frame.
            const std::string text = log.text();
            EXPECT_NE(text.find("callback_guard_test.cpp:"), std::string::npos) << text;
            EXPECT_NE(text.find(" (" + std::string(frame.frame) + ")]\r\n\tERROR: " + body.message + "\r\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("\r\n\t"), text.rfind("\r\n\t")) << text;
        }
    }
    g_body = nullptr;
}

}  // namespace
