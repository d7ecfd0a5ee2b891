// The HTTP client and the connectivity test against the local test server
// (tests/servers/): real WinINet requests over http and https.
#include "foundation/http_connection.h"
#include "foundation/http_connection_internal.h"
#include "foundation/net_utils.h"
#include "foundation/net_utils_internal.h"
#include "foundation/tds_error.h"

#include "common/test_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testutil::TestServers;

namespace {

// Every fixture reaches the test servers through this accessor, so all tests read their URLs and
// request logs from the object that TestServers::get() returns.
const TestServers& servers() { return TestServers::get(); }

// The base fixture stops a test when the server is not ready. It also gives each test its own tag,
// so the server's request log can be narrowed to this test's requests even though every test uses
// the same server.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp keeps the test body from running, so nothing is sent when the
        // server's state is unknown.
        ASSERT_TRUE(servers().ready()) << "the test server's state file is missing";
        // The tag stays fixed for the whole test, so tagged() URLs and the recorded() filter
        // always agree.
        tag_ = testutil::uniqueTag();
    }
    // path + "?tag=..." (or "&tag=..." after a query).
    std::string tagged(const std::string& path) const {
        // The separator depends on whether a query is already there: "/ok" becomes "/ok?tag=T",
        // and "/country?value=SE" becomes "/country?value=SE&tag=T".
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "tag=" + tag_;
    }
    // An empty result means that no request carrying this test's tag reached the server.
    std::vector<testutil::RecordedRequest> recorded() const { return servers().requestsWith(tag_); }

    std::string tag_;
};

// ---- status handling, over both schemes ----

struct StatusCase {
    // The label is appended to the scheme in the generated test name, e.g. "Https" +
    // "ExportDenied".
    const char* label;
    const char* path;
    uint32_t status;  // 200: no error
    // True only where connect must throw the export_compliance_error subclass. The test checks the
    // dynamic type both ways, so a plain 403 must not come back as that subclass.
    bool exportDenied;
};

// The two 403 rows differ only in path, and exportDenied tells which one the client must turn into
// an export-compliance error.
const StatusCase kStatusCases[] = {
    {"Ok", "/ok", 200, false},
    {"ExportDenied", "/export-denied", 403, true},
    {"Forbidden", "/forbidden", 403, false},
    {"NotFound", "/missing", 404, false},
    {"ProxyAuth", "/proxy-auth", 407, false},
    {"ServerError", "/status/500", 500, false},
};

// The parameter is (secure, case). Combine runs each of the six status rows over both http and
// https, which gives twelve tests.
class HttpStatusTest : public HttpTest,
                       public ::testing::WithParamInterface<std::tuple<bool, StatusCase>> {};

// Each case checks the client's reaction and the server log. Whether connect returned or threw,
// exactly one GET must have arrived, with the tagged path and the default agent.
TEST_P(HttpStatusTest, Connect_StatusChecked) {
    const bool secure = std::get<0>(GetParam());
    const StatusCase& c = std::get<1>(GetParam());
    const std::string path = tagged(c.path);
    HttpConnection connection(secure ? servers().httpsUrl(path) : servers().httpUrl(path));
    // Plain http has to be switched on explicitly. The https runs leave it off, which shows that
    // https does not depend on that switch.
    connection.allowHttp(!secure);
    // connect(true) asks for the status check. Only a 200 returns a response, and its body is the
    // server's greeting.
    if (c.status == 200) {
        HttpConnection::Response response = connection.connect(true);
        std::string body;
        response.saveToString(body);
        EXPECT_EQ(body, "hello from the test server");
    } else {
        try {
            connection.connect(true);
            // FAIL returns from the test body, so a connect that does not throw also skips the
            // request-log checks below.
            FAIL() << "no error for status " << c.status;
        } catch (const HttpConnection::http_error& e) {
            EXPECT_EQ(e.status(), c.status);
            // The dynamic_cast reveals the thrown object's real type. It is non-null only for
            // export_compliance_error, and that must match the row's exportDenied.
            EXPECT_EQ(dynamic_cast<const HttpConnection::export_compliance_error*>(&e) != nullptr,
                      c.exportDenied);
            EXPECT_THAT(e.what(), StartsWith("http_connection.cpp("));
            // For the 404 row the message must contain ") at HttpConnection::connect(): Http
            // error, status: 404", after a source-file prefix.
            EXPECT_THAT(e.what(), HasSubstr(") at HttpConnection::connect(): Http error, status: " +
                                            std::to_string(c.status)));
        }
    }
    const auto requests = recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, path);
    // This is the agent sent when setAgent is never called.
    EXPECT_EQ(requests[0].agent, "tolva_installer");
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpStatusTest,
    ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kStatusCases)),
    [](const ::testing::TestParamInfo<std::tuple<bool, StatusCase>>& info) {
        // The names join the scheme with the label, e.g. "HttpNotFound" or "HttpsOk".
        return std::string(std::get<0>(info.param) ? "Https" : "Http") + std::get<1>(info.param).label;
    });

// connect(false) skips the status check, so a 404 comes back as a normal response whose status,
// reason text and body stay readable.
TEST_F(HttpTest, Connect_NoStatusCheckReturnsResponse) {
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/missing"))).allowHttp().connect(false);
    // The fallback is 0, so a result of 404 proves that the status header was actually read.
    EXPECT_EQ(response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, 0), 404u);
    std::string text;
    // "none" is written only if the header cannot be read, so "Not Found" is the server's own
    // reason phrase.
    response.getHeaderValueOr(text, HTTP_QUERY_STATUS_TEXT, "none");
    EXPECT_EQ(text, "Not Found");
    std::string body;
    response.saveToString(body);
    EXPECT_EQ(body, "missing");
}

// ---- refused before any request ----

TEST_F(HttpTest, Connect_PlainHttpRefusedUnlessAllowed) {
    // The network_error and http_error clauses come first. The last clause therefore sees only an
    // error of another kind, raised before any send.
    try {
        HttpConnection(servers().httpUrl(tagged("/ok"))).connect(true);
        FAIL() << "plain http went through";
    } catch (const HttpConnection::network_error&) {
        FAIL() << "refused too late";
    } catch (const HttpConnection::http_error&) {
        FAIL() << "refused too late";
    } catch (const HttpConnection::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("(): Http is disabled"));
    }
    // allowHttp(false) after allowing refuses again.
    EXPECT_THROW(HttpConnection(servers().httpUrl(tagged("/ok"))).allowHttp().allowHttp(false).connect(true),
                 HttpConnection::exception);
    // Neither attempt reached the server, so both refusals happened before sending.
    EXPECT_TRUE(recorded().empty());
}

// Bad URLs fail in two places. An unknown scheme is refused by the client itself. Text that cannot
// be parsed fails in InternetCrackUrl and comes back as network_error carrying the system error.
TEST_F(HttpTest, Connect_BadUrls) {
    try {
        HttpConnection("ftp://localhost/file").allowHttp().connect(true);
        FAIL();
    } catch (const HttpConnection::network_error&) {
        FAIL() << "ftp reached the network";
    } catch (const HttpConnection::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("(): Invalid scheme"));
    }
    // Each of these must fail in InternetCrackUrl. Any other exception type is recorded as a
    // failure together with its message, and the loop moves on to the next URL.
    for (const char* url : {"", "not a url", "http//missing-colon"}) {
        try {
            HttpConnection(url).allowHttp().connect(true);
            FAIL() << url;
        } catch (const HttpConnection::network_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("(): InternetCrackUrl failed: system error ")) << url;
        } catch (const HttpConnection::exception& e) {
            ADD_FAILURE() << url << ": " << e.what();
        }
    }
}

// ---- network failures ----

TEST_F(HttpTest, Connect_RefusedConnectionIsNetworkError) {
    try {
        // The refusal surfaces at HttpSendRequest, not earlier. Its code is available through
        // code() and is also written into what().
        HttpConnection(servers().refusedUrl("/ok")).allowHttp().connect(true);
        FAIL();
    } catch (const HttpConnection::network_error& e) {
        EXPECT_EQ(e.code(), 12029u);  // ERROR_INTERNET_CANNOT_CONNECT
        EXPECT_THAT(e.what(), HasSubstr("(): HttpSendRequest failed: system error 12029 ("));
    }
}

// The body pauses for 15 s: longer than the 2 s asked for, shorter than the
// 30 s default, so a time-out that was not set lets the body be read whole.
TEST_F(HttpTest, SaveToBuffer_StalledBodyTimesOut) {
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/stall") + "&resume=15000")).allowHttp().setTimeout(2000).connect(true);
    std::vector<uint8_t> body;
    try {
        response.saveToBuffer(body);
        FAIL() << "a body that never ends was read to its end";
    } catch (const HttpConnection::network_error& e) {
        // Windows reports ERROR_INTERNET_TIMEOUT; Wine passes on the
        // socket's WSAETIMEDOUT.
        EXPECT_TRUE(e.code() == 12002u || e.code() == 10060u) << e.code();
        // The message names Response::readContent() as the place where InternetReadFile failed,
        // even though saveToBuffer was the call made.
        EXPECT_THAT(e.what(), HasSubstr("Response::readContent(): InternetReadFile failed: "));
    }
}

// The default is read back from the live request handle: with no setTimeout call, its connect
// time-out must be 30000 ms.
TEST_F(HttpTest, Connect_TimeoutsDefaultToThirtySeconds) {
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/ok"))).allowHttp().connect(true);
    // Wine answers only the connect time-out on a request handle; that the
    // receive time-out is set shows in the stalled-body test.
    DWORD value = 0;
    // InternetQueryOptionA takes size as the buffer's capacity and writes back the number of bytes
    // it used.
    DWORD size = sizeof(value);
    ASSERT_TRUE(InternetQueryOptionA(response.requestHandle(), INTERNET_OPTION_CONNECT_TIMEOUT,
                                     &value, &size));
    EXPECT_EQ(value, 30000u);
}

// ---- body size limit ----

struct SizeCase {
    const char* mode;  // how the server marks the end of the body
    uint32_t size;
    const char* error;  // null: accepted
};

// All size cases go over https without allowHttp.
class HttpSizeTest : public HttpTest, public ::testing::WithParamInterface<SizeCase> {};

// The limit is 1048576 bytes and is checked the same way for all three ways of ending a body. At
// exactly the limit the whole body is returned.
TEST_P(HttpSizeTest, SaveToBuffer_LimitIsOneMegabyte) {
    const SizeCase& c = GetParam();
    HttpConnection::Response response =
        HttpConnection(servers().httpsUrl(tagged("/size/" + std::to_string(c.size) + "?mode=" + c.mode)))
            .connect(true);
    std::vector<uint8_t> body;
    if (!c.error) {
        response.saveToBuffer(body);
        EXPECT_EQ(body.size(), c.size);
        // Counting 'x' bytes checks the content as well as the length.
        EXPECT_EQ(std::count(body.begin(), body.end(), 'x'), static_cast<long>(c.size));
        return;
    }
    try {
        response.saveToBuffer(body);
        FAIL() << "accepted " << c.size << " bytes";
    } catch (const HttpConnection::content_is_too_big& e) {
        // With a Content-Length header the error quotes the declared size. For close and chunked
        // bodies no size is known in advance, so the message says "unknown".
        EXPECT_THAT(e.what(), HasSubstr("Response::saveToBuffer(): " + std::string(c.error)));
    }
}

// The cases are exactly 1 MB in each mode, an empty body, a mid-sized close-delimited body, and
// one byte over the limit in each mode.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HttpSizeTest,
    ::testing::Values(
        SizeCase{"length", 1048576, nullptr}, SizeCase{"close", 1048576, nullptr},
        SizeCase{"chunked", 1048576, nullptr}, SizeCase{"length", 0, nullptr},
        SizeCase{"close", 70000, nullptr},
        SizeCase{"length", 1048577,
                 "Content size exceeds maximum size (1 MB), size is 1048577 bytes"},
        SizeCase{"close", 1048577, "Content size exceeds maximum size (1 MB), size is unknown"},
        SizeCase{"chunked", 1048577, "Content size exceeds maximum size (1 MB), size is unknown"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) {
        // Names look like "length1048577" or "close70000".
        return std::string(info.param.mode) + std::to_string(info.param.size);
    });

// ---- what is sent ----

TEST_F(HttpTest, Connect_PostSendsBodyAndAgent) {
    // The explicit length 27 keeps the embedded NUL and the 0xff byte; building from a C string
    // would stop at the NUL. The count is 12 for the opening tag, 1 for the NUL, 6 for "binary", 1
    // for 0xff and 7 for "</ping>".
    const std::string sent("<ping a=\"1\">\0binary\xff</ping>", 27);
    // Each setter returns the connection, so method, body and agent are all set before connect
    // sends its single request.
    HttpConnection::Response first = HttpConnection(servers().httpsUrl(tagged("/echo")))
                                         .setMethod(HttpConnection::POST)
                                         .setBody(sent.data(), sent.size())
                                         .setAgent("tupdate")
                                         .connect(true);
    // The body is read through the moved-to object, so it must stay fully usable after the move.
    HttpConnection::Response response = std::move(first);  // the handles move with it
    std::string echoed;
    response.saveToString(echoed);
    EXPECT_EQ(echoed, sent);
    const auto requests = recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].agent, "tupdate");
    EXPECT_EQ(requests[0].body, sent);
    // The Content-Length is 27, so the NUL did not cut the body short.
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(sent.size()));
}

TEST_F(HttpTest, Connect_HeadHasNoBody) {
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/ok"))).allowHttp().setMethod(HttpConnection::HEAD).connect(true);
    // 26 is the length of "hello from the test server". HEAD reports that length, but no body
    // bytes follow, so saveToString gives an empty string.
    EXPECT_EQ(response.getIntHeaderValue(HTTP_QUERY_CONTENT_LENGTH, 0), 26u);
    std::string body;
    response.saveToString(body);
    EXPECT_EQ(body, "");
    const auto requests = recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
}

TEST_F(HttpTest, Connect_EmptyPathRequestsRoot) {
    // No path at all, only a query: the request goes to "/".
    EXPECT_THROW(HttpConnection(servers().httpUrl("?tag=" + tag_)).allowHttp().connect(true),
                 HttpConnection::http_error);
    const auto requests = recorded();
    ASSERT_EQ(requests.size(), 1u);
    // The logged path begins with "/", so the client added the missing path in front of the query.
    EXPECT_EQ(requests[0].path, "/?tag=" + tag_);
}

// ---- headers ----

TEST_F(HttpTest, GetCustomHeaderValue_ReadsNamedHeader) {
    HttpConnection::Response response =
        HttpConnection(servers().httpsUrl(tagged("/country?value=SE"))).connect(true);
    std::string country;
    // getCustomHeaderValue looks the header up by name and writes the third argument when the
    // header is absent.
    response.getCustomHeaderValue(country, "COUNTRY", "YY");
    EXPECT_EQ(country, "SE");
    std::string absent;
    response.getCustomHeaderValue(absent, "X-Not-There", "default");
    EXPECT_EQ(absent, "default");
    EXPECT_EQ(response.getIntHeaderValue(HTTP_QUERY_CONTENT_LENGTH, 0), 7u);
    // HTTP_QUERY_CUSTOM with no header name yields the 99 fallback instead of some value.
    EXPECT_EQ(response.getIntHeaderValue(HTTP_QUERY_CUSTOM, 99), 99u);
}

TEST_F(HttpTest, GetHeaderValue_GrowsForLongValues) {
    // A 3000-byte value must come back whole, both for the named custom header and inside the raw
    // header block.
    const std::string longValue(3000, 'Q');
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/country?value=" + longValue))).allowHttp().connect(true);
    std::vector<uint8_t> raw;
    // The third argument names the custom header to read. The raw-header query below needs no
    // name.
    ASSERT_TRUE(response.getHeaderValue(HTTP_QUERY_CUSTOM, raw, "COUNTRY"));
    EXPECT_EQ(std::string(raw.begin(), raw.end()), longValue);
    ASSERT_TRUE(response.getHeaderValue(HTTP_QUERY_RAW_HEADERS_CRLF, raw));
    EXPECT_THAT(std::string(raw.begin(), raw.end()), HasSubstr("COUNTRY: " + longValue));
}

// ---- dialogs: only when interactive and not silent, one resend ----

std::vector<DWORD> gDialogErrors;
// This is the answer the dialog returns, and it decides whether the client resends.
DWORD gDialogAnswer = ERROR_SUCCESS;

// Installed through setErrorDialogForTesting, this records the error and returns the scripted
// answer without showing anything.
DWORD scriptedDialog(HINTERNET, DWORD error) {
    gDialogErrors.push_back(error);
    return gDialogAnswer;
}

class HttpDialogTest : public HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        gDialogErrors.clear();
        // ERROR_INTERNET_FORCE_RETRY is the default answer. Tests that want a cancel override it
        // after SetUp.
        gDialogAnswer = ERROR_INTERNET_FORCE_RETRY;
        // The previous dialog function is saved so TearDown can put it back.
        previous_ = http_internal::setErrorDialogForTesting(&scriptedDialog);
    }
    void TearDown() override {
        http_internal::setErrorDialogForTesting(previous_);
        // Silent is a static setting, so it is cleared here in case a test that set it failed
        // before clearing it itself.
        HttpConnection::setSilent(false);
    }
    http_internal::ErrorDialogFn previous_ = nullptr;
};

// The 407 triggers one dialog, and the retry answer triggers one resend, giving two logged
// requests. connect(false) then returns the second 407 instead of throwing.
TEST_F(HttpDialogTest, Connect_RetryAfterAuthenticationDialogSendsOnceMore) {
    HttpConnection::Response response =
        HttpConnection(servers().httpUrl(tagged("/proxy-auth"))).allowHttp().setInteractive(true).connect(false);
    EXPECT_EQ(gDialogErrors, std::vector<DWORD>{12014u});  // ERROR_INTERNET_INCORRECT_PASSWORD
    EXPECT_EQ(recorded().size(), 2u);
    EXPECT_EQ(response.getIntHeaderValue(HTTP_QUERY_STATUS_CODE, 0), 407u);
}

TEST_F(HttpDialogTest, Connect_CancelledAuthenticationDialogSendsNothingMore) {
    // With ERROR_CANCELLED the dialog is shown once, nothing is resent, and connect(true) reports
    // the 407 as http_error.
    gDialogAnswer = ERROR_CANCELLED;
    EXPECT_THROW(HttpConnection(servers().httpUrl(tagged("/proxy-auth"))).allowHttp().setInteractive(true).connect(true),
                 HttpConnection::http_error);
    EXPECT_EQ(gDialogErrors.size(), 1u);
    EXPECT_EQ(recorded().size(), 1u);
}

// Silent overrides interactive, a non-interactive connection never asks, and a refused connection
// asks nothing either. The refused one leaves no log entry, which is why two requests are
// expected.
TEST_F(HttpDialogTest, Connect_NoDialogWhenSilentOrNotInteractive) {
    HttpConnection::setSilent(true);
    EXPECT_THROW(HttpConnection(servers().httpUrl(tagged("/proxy-auth"))).allowHttp().setInteractive(true).connect(true),
                 HttpConnection::http_error);
    HttpConnection::setSilent(false);
    EXPECT_THROW(HttpConnection(servers().httpUrl(tagged("/proxy-auth"))).allowHttp().connect(true),
                 HttpConnection::http_error);
    EXPECT_THROW(HttpConnection(servers().refusedUrl("/ok")).allowHttp().connect(true),
                 HttpConnection::network_error);
    EXPECT_TRUE(gDialogErrors.empty());
    EXPECT_EQ(recorded().size(), 2u);
}

// With interactive set, a send failure also goes through the dialog once. The retry answer does
// not help, and the 12029 surfaces as network_error.
TEST_F(HttpDialogTest, Connect_SendFailureRetriedOnce) {
    try {
        HttpConnection(servers().refusedUrl("/ok")).allowHttp().setInteractive(true).connect(true);
        FAIL();
    } catch (const HttpConnection::network_error& e) {
        EXPECT_EQ(e.code(), 12029u);
    }
    EXPECT_EQ(gDialogErrors, std::vector<DWORD>{12029u});
}

// ---- connectivity ----

DWORD gConnectedFlags = 0;
// Together with gConnectedFlags, this scripts what the connection-state query reports: the flags
// it writes and the BOOL it returns.
BOOL gConnectedAnswer = FALSE;

// Installed through setConnectedStateForTesting, this replaces the system's answer to whether the
// machine is connected.
BOOL scriptedConnectedState(DWORD* flags) {
    *flags = gConnectedFlags;
    return gConnectedAnswer;
}

class NetUtilsTest : public HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        gConnectedFlags = 0;
        // Both values start as "not connected", so isConnected has to fall back to its probe
        // request.
        gConnectedAnswer = FALSE;
        previous_ = net_internal::setConnectedStateForTesting(&scriptedConnectedState);
    }
    void TearDown() override {
        net_internal::setConnectedStateForTesting(previous_);
        // TearDown undoes the probe URL that probe() set, after restoring the connection-state
        // function.
        net_internal::setProbeUrlForTesting("");
    }
    bool probe(const std::string& url) {
        // The probe URL is set before each call, so every isConnected call sends its probe to the
        // given URL.
        net_internal::setProbeUrlForTesting(url);
        return NetUtils::isConnected();
    }
    net_internal::ConnectedStateFn previous_ = nullptr;
};

// With the system answer negative, the probe's status decides: 200 and 407 count as connected,
// while 404 and a refused connection do not. The refused probe never reaches the log, so three
// HEAD requests are expected.
TEST_F(NetUtilsTest, IsConnected_ProbeStatusDecides) {
    EXPECT_TRUE(probe(servers().httpUrl(tagged("/ok"))));
    EXPECT_TRUE(probe(servers().httpUrl(tagged("/proxy-auth"))));
    EXPECT_FALSE(probe(servers().httpUrl(tagged("/missing"))));
    EXPECT_FALSE(probe(servers().refusedUrl("/ok")));
    const auto requests = recorded();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "HEAD");
        EXPECT_EQ(r.agent, "tolva_installer");
    }
}

// Either a TRUE answer or the INTERNET_CONNECTION_CONFIGURED flag is enough. The probe URL points
// at a 404 that would say no, and the empty log shows that no probe was sent.
TEST_F(NetUtilsTest, IsConnected_SystemAnswerNeedsNoProbe) {
    gConnectedAnswer = TRUE;
    EXPECT_TRUE(probe(servers().httpUrl(tagged("/missing"))));
    gConnectedAnswer = FALSE;
    gConnectedFlags = INTERNET_CONNECTION_CONFIGURED;
    EXPECT_TRUE(probe(servers().httpUrl(tagged("/missing"))));
    EXPECT_TRUE(recorded().empty());
}

// This is a plain TEST with no fixture, so the real connection-state function stays in place.
TEST(NetUtils, IsConnected_RealSystemAnswer) {
    // Wine always reports a connection, so this asks nothing of the network.
    EXPECT_TRUE(NetUtils::isConnected());
}

}  // namespace
