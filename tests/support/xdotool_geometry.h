#pragma once
// The place and size of a window as `xdotool getwindowgeometry --shell` prints them
// ("X=…", "Y=…", "WIDTH=…", "HEIGHT=…", one per line).
#include <QRect>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace orvane::testing {

inline std::optional<QRect> ParseXdotoolGeometry(const std::string& shell) {
    std::istringstream lines(shell);
    std::string line;
    int x = 0, y = 0, w = 0, h = 0;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") x = value;
        if (key == "Y") y = value;
        if (key == "WIDTH") w = value;
        if (key == "HEIGHT") h = value;
    }
    if (w <= 0 || h <= 0) return std::nullopt;
    return QRect(x, y, w, h);
}

} // namespace orvane::testing
