// Fuzzes the single-instance message: any line gives a message or none, a message is
// recognised only as its own wire text (with any line end), and the text of every
// message reads back as that message.
#include "fuzz_support.h"
#include "program/instance_channel.h"

#include <string>

using namespace orvane;
using orvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<InstanceMessage> message = ParseInstanceMessage(line);
    if (message) {
        std::string_view core = line;
        while (!core.empty() && (core.back() == '\n' || core.back() == '\r')) core.remove_suffix(1);
        Check(core == InstanceMessageText(*message));
    }
    for (InstanceMessage m : {InstanceMessage::Reload, InstanceMessage::Close})
        Check(ParseInstanceMessage(std::string(InstanceMessageText(m)) + "\n") == m);
    // The socket name is made of the title whatever it holds.
    const std::string path = InstanceChannelPath(line);
    Check(!path.empty() && path.find('\0') == std::string::npos);
    const std::string name = path.substr(path.rfind('/') + 1);
    Check(name.size() <= 7 + 32 + 1 + 32 + 1 + 3);
    return 0;
}
