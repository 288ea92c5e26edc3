#pragma once
// A PACS that misbehaves after accepting the association: it answers the A-ASSOCIATE
// request (every presentation context accepted with explicit VR little endian) and then
// either never reads nor answers again, or reads at a trickle and never answers. One
// connection at a time, on a free port of 127.0.0.1, on a thread of its own.
#include <atomic>
#include <cstdint>
#include <thread>

namespace orvane::dicom::testing {

class FakePacs {
public:
    enum class Mode {
        Stall,   // the C-STORE is never read on nor answered
        Trickle, // the C-STORE is read at 200 bytes per second, never answered
    };
    explicit FakePacs(Mode mode);
    ~FakePacs();
    FakePacs(const FakePacs&) = delete;
    FakePacs& operator=(const FakePacs&) = delete;

    std::uint16_t Port() const { return port_; }
    int Associations() const { return associations_.load(); }
    // Bytes read after the association was accepted.
    long long BytesRead() const { return bytesRead_.load(); }

private:
    void Serve();
    void Connection(int fd);

    Mode mode_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> associations_{0};
    std::atomic<long long> bytesRead_{0};
    std::thread thread_;
};

} // namespace orvane::dicom::testing
