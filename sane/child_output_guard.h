#pragma once
// Keeps what programs started by the backend print off the front-end's standard output.
//
// The image read may start the calibration extractor, which inherits standard output and
// reports there; scanimage writes the image to its standard output. While a guard lives,
// standard output is /dev/null, so the children started meanwhile write nowhere; the
// front-end's own output is put back when the last guard goes. Guards of several threads
// share one redirection.
namespace orvane::sane {

class ChildOutputGuard {
public:
    ChildOutputGuard();
    ~ChildOutputGuard();
    ChildOutputGuard(const ChildOutputGuard&) = delete;
    ChildOutputGuard& operator=(const ChildOutputGuard&) = delete;
};

} // namespace orvane::sane
