#pragma once
// The one raised error of the result writers: a file that cannot be created,
// opened or written. It carries the file's name so that the handler that started
// the work can name the file in its message.
#include <stdexcept>
#include <string>

namespace orvane {

class FileError : public std::runtime_error {
public:
    enum class Cause { Create, Open, Write };

    FileError(std::string fileName, Cause cause, int systemError = 0)
        : std::runtime_error(Describe(fileName, cause)), fileName_(std::move(fileName)), cause_(cause),
          systemError_(systemError) {}

    // The file as given to the writer (UTF-8).
    const std::string& FileName() const noexcept { return fileName_; }
    Cause GetCause() const noexcept { return cause_; }
    // errno of the failing call, 0 when not known.
    int SystemError() const noexcept { return systemError_; }

private:
    static std::string Describe(const std::string& fileName, Cause cause) {
        switch (cause) {
        case Cause::Create:
            return "Cannot create the file " + fileName;
        case Cause::Open:
            return "Cannot open the file " + fileName;
        case Cause::Write:
            return "Cannot write the file " + fileName;
        }
        return fileName;
    }

    std::string fileName_;
    Cause cause_;
    int systemError_;
};

} // namespace orvane
