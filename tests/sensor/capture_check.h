#pragma once
// Checks of a USB capture shared by the tests: the commands of the protocol trace
// against the commands on the wire, and the capture as tshark reads it.
#include "sensor/pcapng_reader.h"
#include "support/file_bytes.h"
#include "support/process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::test {

inline PcapngContents ReadCaptureFile(const std::filesystem::path& path) {
    const std::string s = testing::ReadFileBytes(path);
    return ReadPcapng({s.begin(), s.end()});
}

// The OutBuffer lines of a protocol trace (commands and progress polls), as bytes:
// "OutBuffer :" followed by eight " XX" hex pairs and " )".
inline std::vector<std::vector<std::uint8_t>> TracedOutBuffers(const std::string& trace) {
    std::vector<std::vector<std::uint8_t>> out;
    const std::string marker = "OutBuffer :";
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1)) {
        std::size_t i = at + marker.size();
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < 8 && i + 2 < trace.size() && trace[i] == ' ' && isHex(trace[i + 1]) &&
               isHex(trace[i + 2])) {
            bytes.push_back(std::uint8_t(std::stoul(trace.substr(i + 1, 2), nullptr, 16)));
            i += 3;
        }
        if (bytes.size() == 8 && trace.compare(i, 2, " )") == 0) out.push_back(bytes);
    }
    return out;
}

// The bytes sent on the command endpoint, in order.
inline std::vector<std::vector<std::uint8_t>> CapturedCommands(const PcapngContents& c) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const UsbmonRecord& r : c.records)
        if (r.event == UsbmonEvent::Submit && r.endpoint == 0x06) out.push_back(r.data);
    return out;
}

// tshark reads the file as USB: one packet per record, with its type, endpoint, URB
// length and data length.
inline ::testing::AssertionResult TsharkAgrees(const std::filesystem::path& tshark,
                                               const std::filesystem::path& file, const PcapngContents& c,
                                               const std::filesystem::path& home) {
    const testing::ProcessResult shown =
        testing::RunProcess(tshark,
                            {"-r", file.string(), "-T", "fields", "-e", "usb.urb_type", "-e",
                             "usb.endpoint_address", "-e", "usb.urb_len", "-e", "usb.data_len"},
                            {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});
    // A cut file: tshark reads what is whole and says the rest is cut (exit code 2).
    if (shown.exitCode != 0 && !(c.cut && shown.exitCode == 2))
        return ::testing::AssertionFailure() << "tshark ended with " << shown.exitCode << ": " << shown.err;
    std::istringstream lines(shown.out);
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
        if (n >= c.records.size()) return ::testing::AssertionFailure() << "tshark shows more packets";
        const UsbmonRecord& r = c.records[n++];
        std::istringstream fields(line);
        std::string type, endpoint;
        unsigned long urbLen = 0, dataLen = 0;
        fields >> type >> endpoint >> urbLen >> dataLen;
        const std::string want = r.event == UsbmonEvent::Submit ? "'S'" : "'C'";
        if (type != want || std::stoul(endpoint, nullptr, 16) != r.endpoint || urbLen != r.length ||
            dataLen != r.data.size())
            return ::testing::AssertionFailure() << "packet " << n << " reads as '" << line << "'";
    }
    if (n != c.records.size())
        return ::testing::AssertionFailure() << "tshark shows " << n << " packets of " << c.records.size();
    return ::testing::AssertionSuccess();
}

} // namespace orvane::test
