#pragma once
// The errors of the ipc classes. They carry no Win32 error code: they are
// always thrown as TdsError<PlatformError> or TdsError<TimeoutExpiredError>
// stamped with the failing site. Threads, mutexes, conditionals, clocks and
// processes log the failed call where they throw; shared memory names the
// failed call and the object in the error's text instead and logs nothing,
// so that the caller, which knows what the memory was for, logs it once.

#include <exception>
#include <memory>
#include <string>

namespace ipc {

class Error : public std::exception {
public:
    const char* what() const noexcept override { return "ipc error"; }
};

// A Win32 call failed. what() is the text it was made with, else "ipc
// error".
class PlatformError : public Error {
public:
    PlatformError() = default;
    // Copies of the error share the text, so copying never throws.
    explicit PlatformError(const std::string& text) : text_(std::make_shared<const std::string>(text)) {}
    const char* what() const noexcept override { return text_ ? text_->c_str() : Error::what(); }

private:
    std::shared_ptr<const std::string> text_;
};

// A wait ran out of time.
class TimeoutExpiredError : public Error {};

}  // namespace ipc
