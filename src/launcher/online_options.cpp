#include "launcher/online_options.h"

#include <windows.h>
#include <urlmon.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/folder_chains.h"
#include "foundation/callback_guard.h"
#include "foundation/held_file.h"
#include "foundation/http_connection.h"
#include "foundation/locale.h"
#include "foundation/logger.h"
#include "foundation/online_endpoints.h"
#include "foundation/shell_utils.h"
#include "foundation/tds_error.h"
#include "foundation/trusted_url.h"
#include "foundation/tstrings.h"
#include "launcher/bounded_download.h"
#include "launcher/file_digest.h"
#include "launcher/online_options_internal.h"
#include "launcher/policy_registry.h"
#include "launcher/product_version.h"
#include "launcher/vendor_registry.h"

namespace {

// urlmon applies no time-out of its own (a peer that accepts the
// connection and never answers holds it for ever under Wine), so the image
// gets as long as a request (30 s) and a margin.
const DWORD kImageDeadlineMs = 35000;

struct DownloadState {
    std::string url;
    std::string bytes;
    HRESULT result = E_FAIL;
    HANDLE done = nullptr;
    ~DownloadState() {
        if (done)
            CloseHandle(done);
    }
};

DWORD WINAPI downloadOnThread(void* param) {
    std::unique_ptr<std::shared_ptr<DownloadState>> owner(static_cast<std::shared_ptr<DownloadState>*>(param));
    DownloadState& state = **owner;
    // Whatever the download throws makes it a failed one: the waiter hears
    // of it at once, not at its deadline, and keeps no image.
    state.result = guardCallback(TDS_HERE("downloadOnThread"), E_UNEXPECTED, [&state] {
        return DownloadBounded(state.url, online_options_internal::kWelcomeImageMaxBytes,
                               &online_options_internal::IsAllowedImageUrl, &state.bytes);
    });
    SetEvent(state.done);
    return 0;
}

// Downloads url into *bytes within deadlineMs. The download runs on a thread
// of its own with a state it shares: one given up on may still finish later,
// into memory that nothing reads any more.
HRESULT downloadWithDeadline(const std::string& url, DWORD deadlineMs, std::string* bytes) {
    auto state = std::make_shared<DownloadState>();
    state->url = url;
    state->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto* owner = new std::shared_ptr<DownloadState>(state);
    HANDLE thread = state->done ? CreateThread(nullptr, 0, &downloadOnThread, owner, 0, nullptr) : nullptr;
    if (!thread) {
        delete owner;
        return DownloadBounded(url, online_options_internal::kWelcomeImageMaxBytes,
                               &online_options_internal::IsAllowedImageUrl, bytes);
    }
    CloseHandle(thread);
    if (WaitForSingleObject(state->done, deadlineMs) != WAIT_OBJECT_0) {
        TDS_LOG_ERROR("GetOptionsFromXmlIfOnline", "URLOpenBlockingStream(%s) got no answer within %lu ms",
                      url.c_str(), static_cast<unsigned long>(deadlineMs));
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    if (SUCCEEDED(state->result))
        bytes->swap(state->bytes);
    return state->result;
}

const char kImageName[] = "Tolva3BillDevices.jpg";

// Writes the downloaded image new at its name in the held folder (whatever
// stood there removed as that entry itself). Answers whether it was written.
bool writeImage(const HeldFolders& folder, const std::string& bytes) {
    const DWORD error = folder.writeFile(kImageName, bytes.data(), static_cast<DWORD>(bytes.size()), true);
    if (error == ERROR_SUCCESS)
        return true;
    logSystemFailure("GetOptionsFromXmlIfOnline", "Writing " + folder.pathOf(kImageName), error);
    return false;
}

}  // namespace

namespace online_options_internal {

std::string OptionsDocumentUrl(const std::string& familyVersion, const std::string& fullVersion) {
    char configured[256] = {};
    if (GetTolvaSoftRegValue("InstallerXmlURL", configured, sizeof configured))
        return configured;
    return std::string(online_endpoints::kDownloadServerUrl) + "/update/" + familyVersion + "/" +
           fullVersion + ".xml";
}

bool IsAllowedImageUrl(const std::string& address) {
    // The elevated process would follow any scheme urlmon knows: a file://
    // share makes it authenticate to whoever serves it, plain http lets
    // anyone on the way choose the bytes it decodes.
    return _strnicmp(address.c_str(), "https://", 8) == 0 && IsTrustedUrl(address.c_str());
}

bool DownloadWelcomeImage(const std::string& remoteUrl, const std::string& userDataDir, const char* expectedDigest,
                          HeldFile* held) {
    const bool allowed = remoteUrl.empty() || IsAllowedImageUrl(remoteUrl);
    if (!allowed)
        TDS_LOG_ERROR("GetOptionsFromXmlIfOnline", "No image: unallowed url: %s", remoteUrl.c_str());
    const bool download = !remoteUrl.empty() && allowed;
    // The folders are the user's to write: each is a real folder, held while
    // the image in it is written, checked and read, and made only for a
    // download. Without them there is no image to check; without a download,
    // folders that are not there only mean no earlier run left one.
    const OpenedFolderChain opened = OpenFolderChain(ImageFolderChain(userDataDir, kRuntimeVersion),
                                                     download ? HeldFolders::Mode::Create : HeldFolders::Mode::Existing,
                                                     "GetOptionsFromXmlIfOnline",
                                                     download ? MissingFolder::Logged : MissingFolder::Quiet);
    if (opened.error != ERROR_SUCCESS)
        return false;
    const std::shared_ptr<HeldFolders>& folder = opened.held;
    if (download) {
        std::string bytes;
        const HRESULT hr = downloadWithDeadline(remoteUrl, kImageDeadlineMs, &bytes);
        if (FAILED(hr))
            TDS_LOG_INFO("GetOptionsFromXmlIfOnline", "URLOpenBlockingStream(%s) failed: 0x%08lx",
                         remoteUrl.c_str(), static_cast<unsigned long>(hr));
        else
            writeImage(*folder, bytes);
    }
    // A stale or partial image from an earlier run is never shown either.
    // The image is held before it is checked, and checked and later decoded
    // through that handle: the folder is the user's to write, and a file let
    // go after its check could be changed before the elevated progress
    // window decodes it. One that cannot be held (another program may write
    // it, or a link stands at its name) is not checked at all.
    HeldFile image;
    std::string bytes;
    if (expectedDigest && std::strlen(expectedDigest) == 64 && image.hold(folder, kImageName) == ERROR_SUCCESS &&
        image.readAll(kWelcomeImageMaxBytes, &bytes) == ERROR_SUCCESS &&
        verifyCheckSumOfBytes(bytes, image.path().c_str(), expectedDigest, CALG_SHA_256, 32)) {
        if (held)
            *held = std::move(image);
        return true;
    }
    image.release();
    const DWORD removed = folder->removeEntry(kImageName);
    if (removed != ERROR_SUCCESS)
        logSystemFailure("GetOptionsFromXmlIfOnline", "Removing " + folder->pathOf(kImageName), removed);
    return false;
}

std::string WelcomeImagePath(const std::string& userDataDir, const std::string& runtimeVersion) {
    return ImageFolderChain(userDataDir, runtimeVersion).path() + "\\" + kImageName;
}

}  // namespace online_options_internal

using namespace online_options_internal;

namespace {
std::string langCode() { return Locale::getPreferred().getLangCode(); }

// The checked image, held until the progress window takes it.
std::mutex& checkedImageMutex() {
    static std::mutex mutex;
    return mutex;
}
HeldFile& checkedImage() {
    static HeldFile image;
    return image;
}
}  // namespace

int ParseOptionsXml(const char* documentText, char* options, size_t capacity, char* postStatusUrl,
                    char* countryLookupUrl, char* imageBaseUrl) {
    return ParseOptionsXmlFor(langCode(), documentText, options, capacity, postStatusUrl,
                              countryLookupUrl, imageBaseUrl);
}

int GetOptionsFromXmlIfOnline(char* options, size_t capacity, char* postStatusUrl,
                              char* imageBaseUrl, char* country) {
    if (!options || !postStatusUrl || !imageBaseUrl || !country || capacity == 0)
        return 0;
    options[0] = '\0';
    postStatusUrl[0] = '\0';
    imageBaseUrl[0] = '\0';
    char lookupUrl[kCountryLookupCapacity] = {};
    int answer = 0;
    try {
        const std::string url = OptionsDocumentUrl(kFamilyVersion, kFullVersion);
        HttpConnection connection(url);
        HttpConnection::Response response = connection.setInteractive(false).connect(true);
        std::string document;
        response.saveToString(document);
        answer = ParseOptionsXml(document.c_str(), options, capacity, postStatusUrl, lookupUrl,
                                 imageBaseUrl);
    } catch (const std::exception& e) {
        logException(TDS_HERE("GetOptionsFromXmlIfOnline"), e);
        options[0] = postStatusUrl[0] = imageBaseUrl[0] = '\0';
        answer = 0;
    } catch (...) {
        logUnknownException(TDS_HERE("GetOptionsFromXmlIfOnline"));
        options[0] = postStatusUrl[0] = imageBaseUrl[0] = '\0';
        answer = 0;
    }

    if (answer == 1) {
        char stored[9] = {};
        DWORD size = sizeof stored;
        if (GetPolicyValue(nullptr, "Country", stored, &size)) {
            std::strncpy(country, stored, 19);
            country[19] = '\0';
        } else {
            GetCountry(lookupUrl, country);
        }
    }

    // The image is checked whatever the document said, or whether it came at
    // all: the folder is the user's to write, and the elevated progress
    // window must never decode a file that nobody checked (a stale one, or
    // one planted there). Without an image address nothing is downloaded,
    // only checked.
    char userData[MAX_PATH] = {};
    if (GetAppDataLowDir(userData)) {
        char expected[2048] = {};
        if (LoadStringA(GetModuleHandleA(nullptr), 4008, expected, sizeof expected) <= 0)
            expected[0] = '\0';
        const std::string remote = imageBaseUrl[0] ? WelcomeImageUrl(imageBaseUrl, langCode()) : "";
        // This check stands in for any earlier one.
        TakeCheckedWelcomeImage().release();
        HeldFile image;
        if (DownloadWelcomeImage(remote, userData, expected, &image)) {
            std::lock_guard<std::mutex> lock(checkedImageMutex());
            checkedImage() = std::move(image);
        }
    }
    return answer;
}

HeldFile TakeCheckedWelcomeImage() {
    std::lock_guard<std::mutex> lock(checkedImageMutex());
    HeldFile image = std::move(checkedImage());
    checkedImage().release();
    return image;
}
