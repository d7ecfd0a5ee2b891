#pragma once
// Points the process log at a scratch file for the length of a scope, so a
// test can read the lines the code under test wrote.

#include <string>

#include "common/files.h"
#include "common/test_util.h"
#include "foundation/logger_internal.h"

namespace testutil {

// How often fragment occurs in text (a log's), overlaps not counted.
inline size_t countOf(const std::string& text, const std::string& fragment) {
    size_t found = 0;
    for (size_t at = text.find(fragment); !fragment.empty() && at != std::string::npos;
         at = text.find(fragment, at + fragment.size()))
        ++found;
    return found;
}

class LogCapture {
public:
    LogCapture() : dir_("log"), original_(Logger::getInstance().path()) {
        LoggerTestAccess::setPath(dir_.file("capture.log"));
    }
    ~LogCapture() { LoggerTestAccess::setPath(original_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        return fileExists(dir_.file("capture.log")) ? readFileText(dir_.file("capture.log")) : std::string();
    }
    bool contains(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
    // How often fragment occurs, overlaps not counted.
    size_t count(const std::string& fragment) const { return countOf(text(), fragment); }

private:
    ScratchDir dir_;
    std::string original_;
};

}  // namespace testutil
