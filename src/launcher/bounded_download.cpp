#include "launcher/bounded_download.h"

#include <urlmon.h>

#include <stdexcept>
#include <utility>

#include "foundation/callback_guard.h"
#include "foundation/logger.h"
#include "launcher/bounded_download_internal.h"
#include "foundation/tstrings.h"

namespace {

// The callback URLDownloadToFile reports its progress to. To stop, it
// answers E_ABORT from OnProgress, the documented way to cancel the download.
// Everything else is left to urlmon's defaults (E_NOTIMPL, as its own
// samples do). Wine's urlmon ignores the answer and finishes the download,
// so a refusal is also remembered and the file dropped after it.
class BoundedCallback : public IBindStatusCallback {
public:
    BoundedCallback(std::string url, uint64_t maxBytes,
                    const std::function<bool(const std::string&)>& allowAddress)
        : url_(std::move(url)), maxBytes_(maxBytes), allowAddress_(allowAddress) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *out = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status,
                                         LPCWSTR statusText) override {
        // urlmon calls this from its own frames: whatever fails here refuses
        // the download.
        const HRESULT answer = guardCallback(TDS_HERE("DownloadToFileBounded"), E_ABORT, [&] {
            return judgeProgress(progress, progressMax, status, statusText);
        });
        if (answer == E_ABORT)
            refused_ = true;
        return answer;
    }

    // Whether the download was refused, whether or not urlmon stopped.
    bool refused() const { return refused_; }

private:
    virtual ~BoundedCallback() = default;

    // OnProgress's answer: E_ABORT to refuse the download.
    HRESULT judgeProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR statusText) const {
        // A refused download stays refused, for an urlmon that goes on.
        if (refused_)
            return E_ABORT;
        if (status == BINDSTATUS_REDIRECTING && allowAddress_) {
            std::string target;
            try {
                target = statusText ? tstrings::toUtf8(statusText) : "";
            } catch (const std::range_error&) {
                TDS_LOG_ERROR("DownloadToFileBounded",
                              "%s redirected to an address that is not well-formed text, which is not allowed",
                              url_.c_str());
                return E_ABORT;
            }
            if (!allowAddress_(target)) {
                TDS_LOG_ERROR("DownloadToFileBounded", "%s redirected to %s, which is not allowed",
                              url_.c_str(), target.c_str());
                return E_ABORT;
            }
        }
        // For the data statuses the numbers are bytes: the maximum is the
        // announced length (0 when the server sent none), progress the bytes
        // received so far.
        const bool data = status == BINDSTATUS_BEGINDOWNLOADDATA || status == BINDSTATUS_DOWNLOADINGDATA ||
                          status == BINDSTATUS_ENDDOWNLOADDATA;
        if (data && (progressMax > maxBytes_ || progress > maxBytes_)) {
            TDS_LOG_ERROR("DownloadToFileBounded",
                          "%s is bigger than %llu bytes (announced %lu, received %lu): aborting the download",
                          url_.c_str(), static_cast<unsigned long long>(maxBytes_),
                          static_cast<unsigned long>(progressMax), static_cast<unsigned long>(progress));
            return E_ABORT;
        }
        return S_OK;
    }

    bool refused_ = false;

    LONG refs_ = 1;
    const std::string url_;
    const uint64_t maxBytes_;
    const std::function<bool(const std::string&)> allowAddress_;
};

}  // namespace

namespace bounded_download_internal {

IBindStatusCallback* NewBoundedCallback(const std::string& url, uint64_t maxBytes,
                                        const std::function<bool(const std::string&)>& allowAddress) {
    return new BoundedCallback(url, maxBytes, allowAddress);
}

bool WasRefused(IBindStatusCallback* callback) {
    return callback && static_cast<BoundedCallback*>(callback)->refused();
}

}  // namespace bounded_download_internal

HRESULT DownloadToFileBounded(const std::string& url, const std::string& path, uint64_t maxBytes,
                              const std::function<bool(const std::string& address)>& allowAddress) {
    IBindStatusCallback* callback = bounded_download_internal::NewBoundedCallback(url, maxBytes, allowAddress);
    const HRESULT hr = URLDownloadToFileA(nullptr, url.c_str(), path.c_str(), 0, callback);
    const bool refused = bounded_download_internal::WasRefused(callback);
    callback->Release();
    if (refused) {
        DeleteFileA(path.c_str());
        return E_ABORT;
    }
    if (FAILED(hr))
        return hr;
    // The last bytes may arrive with the end of the download, past the last
    // report that could still stop it.
    WIN32_FILE_ATTRIBUTE_DATA facts = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &facts)) {
        const DWORD error = GetLastError();
        return HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND);
    }
    const uint64_t size = (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    if (size > maxBytes) {
        TDS_LOG_ERROR("DownloadToFileBounded", "%s gave %llu bytes, more than %llu: file deleted", url.c_str(),
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
        DeleteFileA(path.c_str());
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    return hr;
}
