#include "foundation/held_file.h"

#include <cstring>
#include <utility>

#include "foundation/system_error_text.h"

namespace {

// Reads the file from its start in blocks, handing each to take; stops with
// ERROR_FILE_INVALID when take refuses one or the file ends before size.
template <class Take>
DWORD readFromStart(HANDLE file, unsigned long long size, Take&& take) {
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return lastErrorOr(ERROR_READ_FAULT);
    unsigned char block[65536];
    unsigned long long done = 0;
    while (done < size) {
        const DWORD want = size - done < sizeof block ? static_cast<DWORD>(size - done) : sizeof block;
        DWORD got = 0;
        if (!ReadFile(file, block, want, &got, nullptr))
            return lastErrorOr(ERROR_READ_FAULT);
        // A file that ends early was cut after its size was read.
        if (got == 0 || !take(block, done, got))
            return ERROR_FILE_INVALID;
        done += got;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD HeldFile::hold(std::shared_ptr<const HeldFolders> folder, const std::string& name) {
    release();
    if (!folder)
        return ERROR_INVALID_PARAMETER;
    // Read access only: a reader that shares reading but not writing (msiexec
    // opens its package so) is refused while any handle may write the file.
    // Sharing neither writing nor deleting refuses every other open for
    // writing, and the DELETE access that renaming and deleting open with.
    ScopedWin32Handle file;
    const DWORD error = folder->openFile(name, GENERIC_READ, FILE_SHARE_READ, &file);
    if (error != ERROR_SUCCESS)
        return error;
    file_ = std::move(file);
    path_ = folder->pathOf(name);
    folder_ = std::move(folder);
    name_ = name;
    return ERROR_SUCCESS;
}

namespace {

// The file's size, 0 for a negative answer; ERROR_SUCCESS or the error.
DWORD sizeOf(HANDLE file, unsigned long long* length) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size))
        return lastErrorOr(ERROR_READ_FAULT);
    *length = size.QuadPart < 0 ? 0 : static_cast<unsigned long long>(size.QuadPart);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadWholeFile(HANDLE file, size_t maxBytes, std::string* bytes) {
    unsigned long long length = 0;
    DWORD error = sizeOf(file, &length);
    if (error != ERROR_SUCCESS)
        return error;
    if (length > maxBytes)
        return ERROR_FILE_TOO_LARGE;
    std::string read;
    read.reserve(static_cast<size_t>(length));
    error = readFromStart(file, length, [&read](const unsigned char* block, unsigned long long, DWORD got) {
        read.append(reinterpret_cast<const char*>(block), got);
        return true;
    });
    if (error == ERROR_SUCCESS)
        bytes->swap(read);
    return error;
}

DWORD HeldFile::verifyContent(const void* bytes, size_t size) const {
    if (!isHeld())
        return ERROR_INVALID_HANDLE;
    unsigned long long length = 0;
    const DWORD error = sizeOf(file_.get(), &length);
    if (error != ERROR_SUCCESS)
        return error;
    if (length != size)
        return ERROR_FILE_INVALID;
    const unsigned char* expected = static_cast<const unsigned char*>(bytes);
    return readFromStart(file_.get(), length, [expected](const unsigned char* block, unsigned long long at, DWORD got) {
        return memcmp(block, expected + at, got) == 0;
    });
}

DWORD HeldFile::readAll(size_t maxBytes, std::string* bytes) const {
    return isHeld() ? ReadWholeFile(file_.get(), maxBytes, bytes) : ERROR_INVALID_HANDLE;
}

DWORD HeldFile::checkPath() const {
    if (!isHeld())
        return ERROR_INVALID_HANDLE;
    return folder_->checkPathNames(name_, file_.get());
}

void HeldFile::release() {
    file_.reset();
    folder_.reset();
    name_.clear();
    path_.clear();
}

void HeldFiles::add(HeldFile file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back(std::move(file));
}

void HeldFiles::releaseAll() {
    std::vector<HeldFile> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released.swap(files_);
    }
}

size_t HeldFiles::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}
