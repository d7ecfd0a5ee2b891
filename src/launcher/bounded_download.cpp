#include "launcher/bounded_download.h"

#include <urlmon.h>

#include <stdexcept>
#include <utility>

#include "foundation/callback_guard.h"
#include "foundation/logger.h"
#include "launcher/bounded_download_internal.h"
#include "foundation/tstrings.h"

namespace {

// The callback urlmon reports the download's progress to. To stop, it
// answers E_ABORT from OnProgress, the documented way to cancel the download.
// Wine's urlmon ignores the answer and finishes the download, so a refusal
// is also remembered and what came dropped after it.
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

    // urlmon's blocking stream passes the binding's own calls on to this
    // callback and stops the download at any failure they answer (Wine's
    // does at E_NOTIMPL), so each takes what it is told and answers success.
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG* priority) override {
        if (!priority)
            return E_INVALIDARG;
        *priority = THREAD_PRIORITY_NORMAL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    // A plain GET of the newest version, kept out of the cache: the bytes are
    // checked and written by the caller.
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* flags, BINDINFO* info) override {
        if (!flags || !info || info->cbSize < sizeof(DWORD))
            return E_INVALIDARG;
        const ULONG size = info->cbSize;
        ZeroMemory(info, size);
        info->cbSize = size;
        *flags = BINDF_GETNEWESTVERSION | BINDF_NOWRITECACHE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status,
                                         LPCWSTR statusText) override {
        // urlmon calls this from its own frames: whatever fails here refuses
        // the download.
        const HRESULT answer = guardCallback(TDS_HERE("DownloadBounded"), E_ABORT, [&] {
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
                TDS_LOG_ERROR("DownloadBounded",
                              "%s redirected to an address that is not well-formed text, which is not allowed",
                              url_.c_str());
                return E_ABORT;
            }
            if (!allowAddress_(target)) {
                TDS_LOG_ERROR("DownloadBounded", "%s redirected to %s, which is not allowed",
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
            TDS_LOG_ERROR("DownloadBounded",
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

HRESULT DownloadBounded(const std::string& url, uint64_t maxBytes,
                        const std::function<bool(const std::string& address)>& allowAddress, std::string* bytes) {
    IBindStatusCallback* callback = bounded_download_internal::NewBoundedCallback(url, maxBytes, allowAddress);
    IStream* stream = nullptr;
    HRESULT hr = URLOpenBlockingStreamA(nullptr, url.c_str(), &stream, 0, callback);
    const bool refused = bounded_download_internal::WasRefused(callback);
    callback->Release();
    if (refused || FAILED(hr) || !stream) {
        if (stream)
            stream->Release();
        return refused ? E_ABORT : (FAILED(hr) ? hr : E_FAIL);
    }
    // The last bytes may arrive with the end of the download, past the last
    // report that could still stop it: the limit is kept here too.
    std::string received;
    char block[65536];
    for (;;) {
        ULONG got = 0;
        hr = stream->Read(block, sizeof block, &got);
        if (FAILED(hr))
            break;
        received.append(block, got);
        if (received.size() > maxBytes) {
            TDS_LOG_ERROR("DownloadBounded", "%s gave more than %llu bytes: dropped", url.c_str(),
                          static_cast<unsigned long long>(maxBytes));
            hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
            break;
        }
        // S_FALSE: the stream has ended.
        if (got == 0 || hr == S_FALSE) {
            hr = S_OK;
            break;
        }
    }
    stream->Release();
    if (SUCCEEDED(hr))
        bytes->swap(received);
    return hr;
}
