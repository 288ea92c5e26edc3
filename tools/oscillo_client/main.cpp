// The oscilloscope client: listens on the socket of its number, receives the stream of
// the acquisition program started with "/oscillo <number>" and writes the photodiode
// samples to a file, one decimal value per line.
//
//   orvane_oscillo_client <number> <samples file> [<blocks>]
//
// With <blocks>, the client answers -1 (stop) to that many-th sample block; the program
// then leaves. The client ends when the program says it leaves (66) or closes the link.
#include "cycle/acq_cycle.h"
#include "cycle/oscilloscope_link.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <number> <samples file> [<blocks>]\n", argv[0]);
        return 2;
    }
    const auto number = std::strtoull(argv[1], nullptr, 10);
    const long stopAfter = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    std::ofstream samples(argv[2], std::ios::trunc);
    if (number == 0 || !samples) {
        std::fprintf(stderr, "orvane_oscillo_client: bad number or file\n");
        return 2;
    }
    orvane::OscilloscopeServer server(orvane::OscilloscopeSocketPath(number));
    if (!server.Listening()) {
        std::fprintf(stderr, "orvane_oscillo_client: cannot listen\n");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    if (!server.Accept(120000)) return 1;
    long blocks = 0;
    while (auto message = server.Receive(120000)) {
        std::int32_t answer = 0;
        switch (message->code) {
        case orvane::oscillo_message::SensorText: {
            std::string text;
            for (std::size_t i = 0; i + 1 < message->bytes.size() && message->bytes[i]; i += 2)
                text += static_cast<char>(message->bytes[i] < 0x80 ? message->bytes[i] : '?');
            std::printf("sensor %s\n", text.c_str());
            break;
        }
        case orvane::oscillo_message::Samples:
            for (std::uint8_t b : message->bytes) {
                if (b == 0) break;
                samples << int(b) << '\n';
            }
            samples.flush();
            if (stopAfter > 0 && ++blocks >= stopAfter) answer = -1;
            break;
        case orvane::oscillo_message::Lost:
            std::printf("sensor lost\n");
            break;
        case orvane::oscillo_message::Leaving:
            std::printf("program leaves\n");
            break;
        default:
            break;
        }
        std::fflush(stdout);
        server.Answer(answer);
        if (message->code == orvane::oscillo_message::Leaving) break;
    }
    return 0;
}
