// The rules of the download callback, told what Windows' urlmon tells it:
// Wine's urlmon passes no redirect on to it, so a real server cannot show
// that rule here (the size rule is shown for real in the options tests).
#include "launcher/bounded_download.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "common/log_capture.h"
#include "launcher/bounded_download_internal.h"

namespace {

using bounded_download_internal::NewBoundedCallback;
using bounded_download_internal::WasRefused;

bool httpsOnly(const std::string& address) { return address.compare(0, 8, "https://") == 0; }

TEST(BoundedDownload, OnProgress_StopsPastTheLimitAndOnARefusedRedirect) {
    const struct {
        const char* name;
        ULONG status;
        ULONG progress;
        ULONG progressMax;
        const wchar_t* text;
        HRESULT answer;
    } cases[] = {
        {"connecting", BINDSTATUS_CONNECTING, 0, 0, L"127.0.0.1", S_OK},
        {"announced at the limit", BINDSTATUS_BEGINDOWNLOADDATA, 0, 1000, L"", S_OK},
        {"announced past the limit", BINDSTATUS_BEGINDOWNLOADDATA, 0, 1001, L"", E_ABORT},
        {"unannounced, at the limit", BINDSTATUS_DOWNLOADINGDATA, 1000, 0, L"", S_OK},
        {"unannounced, past the limit", BINDSTATUS_DOWNLOADINGDATA, 1001, 0, L"", E_ABORT},
        {"whole, past the limit", BINDSTATUS_ENDDOWNLOADDATA, 5000, 5000, L"", E_ABORT},
        {"other status with big numbers", BINDSTATUS_SENDINGREQUEST, 5000, 5000, L"", S_OK},
        {"redirect allowed", BINDSTATUS_REDIRECTING, 0, 0, L"https://images.tolva.example/x.jpg", S_OK},
        {"redirect to plain http", BINDSTATUS_REDIRECTING, 0, 0, L"http://images.tolva.example/x.jpg", E_ABORT},
        {"redirect to a share", BINDSTATUS_REDIRECTING, 0, 0, L"file://server/share/x.jpg", E_ABORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IBindStatusCallback* callback = NewBoundedCallback("https://images.tolva.example/x.jpg", 1000, &httpsOnly);
        EXPECT_EQ(c.answer, callback->OnProgress(c.progress, c.progressMax, c.status, c.text));
        EXPECT_EQ(c.answer == E_ABORT, WasRefused(callback));
        // Once refused, every later report is answered the same.
        if (c.answer == E_ABORT) {
            EXPECT_EQ(E_ABORT, callback->OnProgress(1, 1, BINDSTATUS_DOWNLOADINGDATA, L""));
        }
        callback->Release();
    }
}

// urlmon calls the callback from its own frames, which no exception may
// cross: a redirect that cannot be checked refuses the download, with an
// ERROR line, and the callback answers as for any refusal.
TEST(BoundedDownload, OnProgress_RefusesARedirectThatCannotBeChecked) {
    const auto throwingRule = [](const std::string&) -> bool { throw std::runtime_error("rule failed"); };
    const struct {
        const char* name;
        const wchar_t* text;
        std::function<bool(const std::string&)> rule;
        const char* line;
    } cases[] = {
        // A server's Location header is bytes that urlmon turns into UTF-16
        // as it finds them; an unpaired surrogate is no address to check.
        {"unpaired surrogate", L"https://images.tolva.example/\xD800.jpg", &httpsOnly,
         "ERROR: https://images.tolva.example/x.jpg redirected to an address that is not well-formed text, "
         "which is not allowed"},
        {"address rule that throws", L"https://images.tolva.example/y.jpg", throwingRule,
         "ERROR: Exception with message 'rule failed' caught"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::LogCapture log;
        IBindStatusCallback* callback = NewBoundedCallback("https://images.tolva.example/x.jpg", 1000, c.rule);
        EXPECT_EQ(E_ABORT, callback->OnProgress(0, 0, BINDSTATUS_REDIRECTING, c.text));
        EXPECT_TRUE(WasRefused(callback));
        EXPECT_EQ(E_ABORT, callback->OnProgress(1, 1, BINDSTATUS_DOWNLOADINGDATA, L""));
        callback->Release();
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

}  // namespace
