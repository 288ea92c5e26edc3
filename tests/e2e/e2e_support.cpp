/*
 * Drives the program in a temporary folder tree and turns the files it leaves into values a test
 * can compare. The folder tree is the only state World's methods share: a test writes the
 * settings, starts the program with RunOrvane, then polls with WaitForPublished before it reads
 * results. ReadDescriptor and ReadGreyBitmap load the whole file through ReadBytes; the first only
 * records what it finds and leaves the judging to DescriptorProblems, the second checks and
 * decodes in one go. Bad content comes back as text or an empty optional, so the calling test
 * decides what is a failure.
 */
#include "e2e/e2e_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace orvane::e2e {

namespace {

// Little-endian: bytes 36 04 00 00 give 0x436 = 1078. No bounds check, so the caller must have
// made sure that at + 3 is inside the buffer. Each byte is widened before its shift, as a top byte
// of 0x80 or more would not fit a signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// A purely textual test: an optional minus, then at least one digit. "" and "-" fail, as does
// "+5"; the range of the number is not looked at.
bool IsNumber(const std::string& s) {
    std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

// A file that cannot be opened gives an empty vector, which both readers below turn into a problem
// by their size checks.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first match wins when a key is repeated; DescriptorProblems notices the repeat because Keys
// lists both.
std::optional<std::string> Descriptor::Get(const std::string& section, const std::string& key) const {
    for (const auto& l : lines)
        if (l.section == section && l.key == key) return l.value;
    return std::nullopt;
}

std::vector<std::string> Descriptor::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    for (const auto& l : lines)
        if (l.section == section && !l.key.empty()) keys.push_back(l.key);
    return keys;
}

std::vector<std::string> Descriptor::Sections() const {
    std::vector<std::string> sections;
    // An empty key marks a heading line, as ReadDescriptor stores it.
    for (const auto& l : lines)
        if (l.key.empty()) sections.push_back(l.section);
    return sections;
}

Descriptor ReadDescriptor(const fs::path& file) {
    Descriptor d;
    const std::vector<std::uint8_t> bytes = ReadBytes(file);
    // Two bytes alone pass: the result then has no lines, and DescriptorProblems reports the
    // missing sections.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) {
        d.problem = "not UTF-16 (size " + std::to_string(bytes.size()) + ")";
        return d;
    }
    d.bom = bytes[0] == 0xFF && bytes[1] == 0xFE;
    std::string text;
    // Starts behind the byte-order mark whether or not it was there; `bom` alone tells the
    // difference.
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned unit = bytes[i] | bytes[i + 1] << 8;
        if (unit >= 0x80) {
            // Descriptors of these runs hold ASCII only.
            d.problem = "a non-ASCII character";
            return d;
        }
        text.push_back(static_cast<char>(unit));
    }
    d.crlfOnly = true;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) {
            d.crlfOnly = false; // the last line has no end
            at = text.size();
        } else {
            if (line.empty() || line.back() != '\r') d.crlfOnly = false;
            at = end + 1;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            // After "A=1\r\n" the loop is over and the flag stays false; one more "\r\n" gives an
            // empty line that ends the text and sets it. A blank line further up is dropped
            // without a trace.
            d.trailingBlank = at >= text.size();
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            d.lines.push_back({section, "", ""});
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            d.problem = "a line without '=': " + line;
            return d;
        }
        // Split at the first '=', so a value may itself contain '='.
        d.lines.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
    }
    return d;
}

std::string DescriptorProblems(const Descriptor& d) {
    std::string out;
    const auto fail = [&out](const std::string& what) { out += what + "\n"; };
    // Returned alone: decoding stopped at that point, so the lines may be incomplete and further
    // checks would only add follow-on messages.
    if (!d.problem.empty()) return d.problem;
    if (!d.bom) fail("no byte-order mark");
    if (!d.crlfOnly) fail("a line does not end in CR LF");
    if (d.trailingBlank) fail("a blank line at the end");

    const std::string inside = d.Get("SENSOR", "inside").value_or("");
    std::vector<std::string> sections = {"PATIENT", "DOCTOR", "SENSOR"};
    if (inside == "yes") {
        sections.push_back("INSIDE_SETTINGS");
        sections.push_back("INSIDE_MEASURED");
    }
    sections.push_back("FILTER");
    sections.push_back("ACQUISITION");
    // Comparing whole lists catches a missing, extra, repeated or swapped section in one test; the
    // key check below works the same way.
    if (d.Sections() != sections) fail("sections out of order or missing");

    const std::map<std::string, std::vector<std::string>> keys = {
        {"PATIENT", {"Name", "ID"}},
        {"DOCTOR", {"Name"}},
        {"SENSOR", {"Type", "Size", "Serial", "inside"}},
        {"INSIDE_SETTINGS", {"kV", "mA", "TimeSet", "ThresholD", "Cone"}},
        {"INSIDE_MEASURED", {"TimeDone", "DAP", "AirDose", "Energy", "CutMethod", "Status", "Spare_1"}},
        {"FILTER", {"Gamma", "Luminosity", "Contrast", "Filter", "FilterLevel"}},
    };
    for (const std::string& s : sections) {
        std::vector<std::string> want;
        if (s == "ACQUISITION") {
            // The trace is optional, but when present it must be the first key.
            if (d.Get(s, "Oscillo")) want.push_back("Oscillo");
            for (const char* k : {"Exposition", "Energy", "SMS", "Code", "Width", "Height", "File8", "File16",
                                  "Resolution", "PixelWidth", "PixelHeight"})
                want.push_back(k);
        } else {
            want = keys.at(s);
        }
        if (d.Keys(s) != want) fail("keys of [" + s + "] out of order or missing");
    }

    if (d.Get("SENSOR", "Type") != "KAVRO2") fail("Type is not KAVRO2");
    const std::string size = d.Get("SENSOR", "Size").value_or("");
    if (size != "1" && size != "2" && size != "X") fail("Size is " + size);
    if (!IsNumber(d.Get("SENSOR", "Serial").value_or(""))) fail("Serial is not a number");
    // "error" is accepted too, and like "no" it goes without the two inside sections.
    if (inside != "yes" && inside != "no" && inside != "error") fail("inside is " + inside);
    for (const char* s : {"INSIDE_SETTINGS", "INSIDE_MEASURED"})
        for (const std::string& k : d.Keys(s))
            if (!IsNumber(*d.Get(s, k))) fail(std::string(s) + "." + k + " is not a number");
    const std::string gamma = d.Get("FILTER", "Gamma").value_or("");
    // The length is tested first, which makes the indexing below valid. The form is one digit, a
    // point and two digits, such as "1.00".
    if (gamma.size() != 4 || !std::isdigit(static_cast<unsigned char>(gamma[0])) || gamma[1] != '.' ||
        !std::isdigit(static_cast<unsigned char>(gamma[2])) ||
        !std::isdigit(static_cast<unsigned char>(gamma[3])))
        fail("Gamma is " + gamma);
    for (const char* k : {"Luminosity", "Contrast", "Filter", "FilterLevel"})
        if (!IsNumber(d.Get("FILTER", k).value_or(""))) fail(std::string("FILTER.") + k + " is not a number");
    for (const char* k : {"Exposition", "Energy", "SMS", "Code", "Width", "Height"})
        if (!IsNumber(d.Get("ACQUISITION", k).value_or("")))
            fail(std::string("ACQUISITION.") + k + " is not a number");
    if (const auto osc = d.Get("ACQUISITION", "Oscillo")) {
        const bool hex = std::all_of(osc->begin(), osc->end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
        });
        // Two upper-case digits per sample, so 2048 characters are at most 1024 samples.
        if (osc->empty() || osc->size() % 2 != 0 || osc->size() > 2048 || !hex)
            fail("Oscillo is not hex pairs");
    }
    if (d.Get("ACQUISITION", "Resolution") != "High") fail("Resolution");
    if (d.Get("ACQUISITION", "PixelWidth") != "20" || d.Get("ACQUISITION", "PixelHeight") != "20")
        fail("pixel size");
    return out;
}

// `problem` must be empty on entry: the header checks append to it, and text left from an earlier
// call would make a good file fail.
std::optional<GreyBitmap> ReadGreyBitmap(const fs::path& file, std::string& problem) {
    const std::vector<std::uint8_t> b = ReadBytes(file);
    // 1078 = 14 (file header) + 40 (info header) + 256 * 4 (palette). From here on every fixed
    // offset below can be read without a further check.
    if (b.size() < 1078 || b[0] != 'B' || b[1] != 'M') {
        problem = "not a bitmap";
        return std::nullopt;
    }
    GreyBitmap bmp;
    bmp.width = static_cast<std::int32_t>(U32(b, 18));
    bmp.height = static_cast<std::int32_t>(U32(b, 22));
    bmp.xPelsPerMeter = static_cast<std::int32_t>(U32(b, 38));
    bmp.yPelsPerMeter = static_cast<std::int32_t>(U32(b, 42));
    // A negative height means a top-down bitmap; refusing it keeps the bottom-row-first order of
    // `pixels` true.
    if (bmp.width <= 0 || bmp.height <= 0) {
        problem = "bad size";
        return std::nullopt;
    }
    // Rows in the file are filled up to a multiple of four bytes: width 1001 gives pad 3 and
    // stride 1004, width 1300 gives pad 0.
    const std::size_t pad = (4 - std::size_t(bmp.width) % 4) % 4;
    const std::size_t stride = std::size_t(bmp.width) + pad;
    const std::size_t size = stride * std::size_t(bmp.height) + 1078;
    // The real length must match as well as the stored one; the row copy at the end relies on it
    // to stay inside the buffer.
    if (U32(b, 2) != size || b.size() != size) problem += "file size; ";
    if (U16(b, 6) != 0 || U16(b, 8) != 0) problem += "reserved; ";
    if (U32(b, 10) != 1078) problem += "pixel offset; ";
    if (U32(b, 14) != 40) problem += "header size; ";
    if (U16(b, 26) != 1) problem += "planes; ";
    if (U16(b, 28) != 8) problem += "bits per pixel; ";
    if (U32(b, 30) != 0) problem += "compression; ";
    if (U32(b, 46) != 256 || U32(b, 50) != 256) problem += "colour counts; ";
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = 54 + 4 * i;
        // Entry i must be the grey i, so that a pixel's index is also its brightness.
        if (b[at] != i || b[at + 1] != i || b[at + 2] != i || b[at + 3] != 0) {
            problem += "palette; ";
            break;
        }
    }
    if (!problem.empty()) return std::nullopt;
    bmp.pixels.resize(std::size_t(bmp.width) * std::size_t(bmp.height));
    // Copies row by row to leave out the padding; `pixels` is indexed as y * width + x.
    for (int y = 0; y < bmp.height; ++y)
        std::memcpy(&bmp.pixels[std::size_t(y) * std::size_t(bmp.width)], &b[1078 + std::size_t(y) * stride],
                    std::size_t(bmp.width));
    return bmp;
}

World::World() {
    fs::create_directories(Images());
    fs::create_directories(SettingsFile().parent_path());
}

// Nothing is merged: a key given twice is written twice, in the order given.
void World::WriteSettings(
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections)
    const {
    std::string text;
    for (const auto& [section, keys] : sections) {
        text += "[" + section + "]\r\n";
        for (const auto& [k, v] : keys) text += k + "=" + v + "\r\n";
    }
    orvane::testing::WriteFileBytes(SettingsFile(), text);
}

World::Run World::RunOrvane(const std::vector<std::string>& args, const fs::path& program) const {
    const fs::path exe = program.empty() ? orvane::testing::OrvaneProgram() : program;
    orvane::testing::BackgroundProgram p(Root(), exe, args);
    Run run;
    // A program that did not start also has no exit code, here with an empty `err`.
    if (!p.Started()) return run;
    run.exitCode = p.WaitForExit(120000);
    run.err = p.Stderr();
    return run;
}

// A folder that cannot be opened gives an empty list instead of an exception.
std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The length test keeps the subtraction from wrapping around for names shorter than the
        // suffix.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(e.path());
    }
    // Directory order is unspecified; callers that index the result need a fixed one.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> World::WaitForPublished(std::size_t count) const {
    // The reconstruction program runs on after Orvane has ended.
    for (int waited = 0; waited < 60000; waited += 20) {
        // Both conditions count: an ".NFOT" still present keeps the wait going even when enough
        // ".NFO" files are there.
        if (FilesEndingWith(Images(), ".NFO").size() >= count && FilesEndingWith(Images(), ".NFOT").empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Also reached when the time is up, perhaps with fewer than `count` files, and more than
    // `count` are returned as well, so callers must check the size.
    return FilesEndingWith(Images(), ".NFO");
}

} // namespace orvane::e2e
