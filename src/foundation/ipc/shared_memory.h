#pragma once
// Named, page-file-backed memory shared between processes, read and written
// through short-lived mapped views. It carries no lock: reader and writer
// keep each record small enough to be copied whole.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "foundation/ipc/assertion.h"

namespace ipc {

// Every error is thrown as TdsError<PlatformError> at the function named,
// its text the failed call with the object's name and the error
// ("CreateFileMappingA(<name>) failed with system error 5 (...)", or what
// createForAdministrators says of a name taken first); nothing is logged
// here, the caller logs it.
class SharedMemoryUnsafe {
public:
    // Creates the object, or opens it when one of that name exists already
    // (then its size and security are the creator's; a view larger than that
    // cannot be mapped). A null name or size 0 is an assertion failure.
    // Throws at "ipc::SharedMemoryUnsafe::create".
    static std::unique_ptr<SharedMemoryUnsafe> create(const char* name, uint64_t size);
    // As create, for memory that an elevated process trusts: the object is
    // made new for Administrators (CreateAdministratorsObject), so a program
    // of the user cannot write it, and is then checked as Snapshot checks a
    // view. Something at the name already (another program made it first,
    // or put a link there that leads to another program's section) is
    // refused, whoever owns it; the error's text then reads
    // "CreateFileMappingA(<name>): another program made the object first".
    // Throws at "ipc::SharedMemoryUnsafe::createForAdministrators", or at the
    // Snapshot's function for the view; nothing is open then.
    static std::unique_ptr<SharedMemoryUnsafe> createForAdministrators(const char* name, uint64_t size);
    // A fresh unique name: a GUID's lower-case text with hyphens, no braces.
    // Throws at "ipc::SharedMemoryUnsafe::createGuid".
    static std::string createGuid();

    // Closes this process's handle; the memory lives on while others hold it.
    ~SharedMemoryUnsafe();
    SharedMemoryUnsafe(const SharedMemoryUnsafe&) = delete;
    SharedMemoryUnsafe& operator=(const SharedMemoryUnsafe&) = delete;

    uint64_t getSize() const { return size_; }
    const std::string& getName() const { return name_; }

    // A read/write view of the whole object, mapped for its lifetime. Not
    // shared between threads.
    class Snapshot {
    public:
        // Throws at "ipc::SharedMemoryUnsafe::Snapshot::Snapshot" when the
        // view cannot be mapped, or when it is not committed memory of at
        // least the object's size: a section made with SEC_RESERVE maps as
        // pages that only reserve their addresses, and the first read or
        // write of one ends the process with an access violation.
        explicit Snapshot(const SharedMemoryUnsafe& shared);
        // Unmaps; never throws.
        ~Snapshot();
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;

        void* data() const { return cursor_; }
        uint64_t getSize() const { return size_; }
        // Writes the view back. Throws at
        // "ipc::SharedMemoryUnsafe::Snapshot::flush".
        void flush();

    private:
        void* view_;
        void* cursor_;
        uint64_t size_;
    };

private:
    SharedMemoryUnsafe(void* handle, uint64_t size, std::string name);

    void* handle_;
    uint64_t size_;
    std::string name_;
};

// One value of a trivially copyable type T in named shared memory of exactly
// sizeof(T) bytes. The only way to make one is create(); the memory is closed
// when it is destroyed.
template <class T>
class SharedMemory {
    static_assert(std::is_trivially_copyable<T>::value, "shared records are copied as bytes");

public:
    // See SharedMemoryUnsafe::create.
    static std::unique_ptr<SharedMemory> create(const char* name) {
        return std::unique_ptr<SharedMemory>(
            new SharedMemory(SharedMemoryUnsafe::create(name, sizeof(T))));
    }
    // See SharedMemoryUnsafe::createForAdministrators.
    static std::unique_ptr<SharedMemory> createForAdministrators(const char* name) {
        return std::unique_ptr<SharedMemory>(
            new SharedMemory(SharedMemoryUnsafe::createForAdministrators(name, sizeof(T))));
    }

    // The value through a fresh view. Throws TdsError<PlatformError> when the
    // view cannot be mapped.
    T read() const {
        SharedMemoryUnsafe::Snapshot view(*impl_);
        TDS_ASSERT(sizeof(T) == impl_->getSize(), "sizeof(buffer) == impl.getSize()");
        T value;
        std::memcpy(&value, view.data(), sizeof(T));
        return value;
    }
    // Stores the value whole through a fresh view and flushes it.
    void write(const T& value) {
        SharedMemoryUnsafe::Snapshot view(*impl_);
        TDS_ASSERT(sizeof(T) == impl_->getSize(), "sizeof(buffer) == impl.getSize()");
        std::memcpy(view.data(), &value, sizeof(T));
        view.flush();
    }

    SharedMemoryUnsafe& unsafe() { return *impl_; }

private:
    explicit SharedMemory(std::unique_ptr<SharedMemoryUnsafe> impl) : impl_(std::move(impl)) {}
    std::unique_ptr<SharedMemoryUnsafe> impl_;
};

}  // namespace ipc
