// The command line: every switch of the table, the reading rules, bad input and the
// second parse of a handed-over text.
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "program/cmdline_fixture.h"
#include "program/command_line.h"
#include "program/run_switches.h"

#include <array>
#include <climits>
#include <optional>

namespace orvane {
namespace {

using testing::CmdlineTest;

// The command-line fields of the record.
struct Fields {
    // These defaults match what Read() returns for a record just built with CMAParameters(0x0409)
    // and both warning flags set. A table row with {} therefore says that the text changed none of
    // these fields.
    bool imaging = false, twain = false, pattern = false, vet = false, close = false;
    std::string oscillo, lang = "409", doctor, patient, id, folder, capture;
    // Both flags start as true because "/image_path" sets them to false, even when no folder
    // follows it. From a false start that effect would not show.
    bool folderWarning = true, writeWarning = true; // the fixture sets both before the parse
    // The defaulted comparison takes in a newly added member by itself, but Read() and the stream
    // operator below have to be extended by hand.
    friend bool operator==(const Fields&, const Fields&) = default;
};

// GoogleTest prints a failed comparison through this operator. Bools come out as 0 or 1, and the
// two warning flags stand side by side, so "warnings 10" means the folder flag is set and the
// write-test flag is not.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{imaging " << f.imaging << " twain " << f.twain << " pattern " << f.pattern << " vet "
               << f.vet << " close " << f.close << " oscillo '" << f.oscillo << "' lang '" << f.lang
               << "' doctor '" << f.doctor << "' patient '" << f.patient << "' id '" << f.id << "' folder '"
               << f.folder << "' capture '" << f.capture << "' warnings " << f.folderWarning << f.writeWarning
               << "}";
}

// The initialiser is positional, so its order has to stay that of the members of Fields. Two
// swapped entries of the same type, such as DoctorName and PatientName, would still compile and
// make the tables compare the wrong fields.
Fields Read(const CMAParameters& r) {
    return {r.ImagingMode,        r.TwainMode,
            r.PatternMode,        r.VetMode,
            r.CloseRequest,       r.OscilloscopeWindow,
            r.LanguageSection,    r.DoctorName,
            r.PatientName,        r.PatientId,
            r.ImageFolderRequest, r.UsbCaptureFile,
            r.FolderWarningShown, r.WriteTestWarningShown};
}

// One recorded call of the image tool. Its comparison covers the values as well as both paths, so
// a row checks everything the parser passed on.
struct ImageCall {
    std::string input, output;
    ToolValues values;
    friend bool operator==(const ImageCall&, const ImageCall&) = default;
};

// The letters follow the order of the braces in the tables: {7, 2, -20, 0, 150} prints as F 7 V 2
// L -20 C 0 G 150.
std::ostream& operator<<(std::ostream& out, const ImageCall& c) {
    const ToolValues& v = c.values;
    return out << "{'" << c.input << "' -> '" << c.output << "' F " << v.filter << " V " << v.filterLevel
               << " L " << v.luminosity << " C " << v.contrast << " G " << v.gamma << "}";
}

using StripCall = std::array<std::string, 3>;

// Swaps both tools for recorders, so a parse leaves its tool calls in strips_ and images_ and
// touches no image file. The record and the settings are reached through the base fixture.
class ParseTest : public CmdlineTest {
protected:
    // The base set-up has to run first, since the flags are then set on the record it provides.
    // The lambdas hold `this` and write to members of the same fixture object, so they stay valid
    // for the whole test.
    void SetUp() override {
        CmdlineTest::SetUp();
        record().FolderWarningShown = true;
        record().WriteTestWarningShown = true;
        tools_.strip = [this](const std::string& a, const std::string& b, const std::string& c) {
            strips_.push_back({a, b, c});
        };
        tools_.image = [this](const std::string& in, const std::string& out, const ToolValues& v) {
            images_.push_back({in, out, v});
        };
    }
    // The result tells whether the program goes on. It is false once "/image_in" has run the image
    // tool; the strip tool alone leaves it true.
    bool Parse(std::string_view text) { return ParseCommandLine(text, record(), tools_); }
    // AcqWay as stored; none when the parse wrote nothing.
    std::optional<int> StoredWay() {
        // -1000 is the fallback for a missing key. It cannot be mistaken for a stored value here,
        // because the tests and the orientation switches write only 0 to 3 and 255.
        const int way = ReadIniInt(settings::kSensor, settings::kAcqWay, -1000);
        return way == -1000 ? std::nullopt : std::optional<int>(way);
    }

    CommandLineTools tools_;
    // Both lists grow with every parse of a test. Loops that expect exactly one call per row have
    // to clear them first.
    std::vector<StripCall> strips_;
    std::vector<ImageCall> images_;
};

// Begins with the defaults and applies the change, so a row names only the fields its text is
// expected to alter.
Fields With(auto change) {
    Fields f;
    change(f);
    return f;
}

// The "/lang" rows show hexadecimal reading into an upper-case section name. An optional 0x is
// skipped, "zz" reads as 0, -1 is written as the 32-bit pattern FFFFFFFF, and a number that is too
// large stops at 7FFFFFFF. "/oscillo 0" gives the same empty text as "/oscillo" without a number.
TEST_F(ParseTest, RecordFieldsOfEverySwitch) {
    struct Case {
        std::string text;
        Fields want;
    } cases[] = {
        {"", {}},
        {"words that are no switch", {}},
        {"/imaging", With([](Fields& f) { f.imaging = true; })},
        {"/TWAIN", With([](Fields& f) { f.twain = true; })},
        {"/Pattern", With([](Fields& f) { f.pattern = true; })},
        {"/oscillo 4660", With([](Fields& f) { f.oscillo = "4660"; })},
        {"/oscillo+12", With([](Fields& f) { f.oscillo = "12"; })},
        {"/oscillo 0", {}},
        {"/oscillo", {}},
        {"/vet", With([](Fields& f) { f.vet = true; })},
        {"/close", With([](Fields& f) { f.close = true; })},
        {"/blankstamp /output8 /output16 /outputall /filtersigma 5 /filtertreshold 6 /filterwhite 7", {}},
        {"/lang 40c", With([](Fields& f) { f.lang = "40C"; })},
        {"/lang 0x40C", With([](Fields& f) { f.lang = "40C"; })},
        {"/LANG0X804", With([](Fields& f) { f.lang = "804"; })},
        {"/lang zz", With([](Fields& f) { f.lang = "0"; })},
        {"/lang 0xzz", With([](Fields& f) { f.lang = "0"; })},
        {"/lang -1", With([](Fields& f) { f.lang = "FFFFFFFF"; })},
        {"/lang 123456789abcdef", With([](Fields& f) { f.lang = "7FFFFFFF"; })},
        {"/doctor Dr.House /patient Smith", With([](Fields& f) {
             // The dot stays in a name, whereas "/idpatient" turns it into an underscore: 12/34.5
             // becomes 12_34_5.
             f.doctor = "Dr.House";
             f.patient = "Smith";
         })},
        {"/PATIENT McDonald", With([](Fields& f) { f.patient = "McDonald"; })},
        // A switch text inside a quoted value is part of the value.
        {"/patient \"Jean /vet Dupont\"", With([](Fields& f) { f.patient = "Jean /vet Dupont"; })},
        {"/patient \"unterminated value", {}},
        {"/patient", {}},
        {"/patient     ", {}},
        {"/patient    \"\"", {}},
        {"/idpatient 12/34.5", With([](Fields& f) { f.id = "12_34_5"; })},
        {"/idpatient a/b\\c.d*e?f:g\"h<i>j|k", With([](Fields& f) { f.id = "a_b_c_d_e_f_g_h_i_j_k"; })},
        {"/idpatient \"A B\"", With([](Fields& f) { f.id = "A B"; })},
        // "/idpatient" does not hold "/patient": the patient name stays empty.
        {"/idpatient 77", With([](Fields& f) { f.id = "77"; })},
        {"/image_path \"/srv/My Images/2024\"", With([](Fields& f) {
             f.folder = "/srv/My Images/2024";
             f.folderWarning = f.writeWarning = false;
         })},
        {"/image_path /srv/x*y?z:<a>|b\\c.d", With([](Fields& f) {
             // A folder is taken as written. The characters that "/idpatient" replaces, such as *
             // ? : and the backslash, all stay.
             f.folder = "/srv/x*y?z:<a>|b\\c.d";
             f.folderWarning = f.writeWarning = false;
         })},
        {"/image_path", With([](Fields& f) { f.folderWarning = f.writeWarning = false; })},
        {"/twain /imaging /pattern /vet /close /doctor D /patient P /lang 0x407 /image_path /f",
         With([](Fields& f) {
             f.twain = f.imaging = f.pattern = f.vet = f.close = true;
             f.doctor = "D";
             f.patient = "P";
             f.lang = "407";
             f.folder = "/f";
             f.folderWarning = f.writeWarning = false;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A parse only adds to the record, so without a new one the values of earlier rows would
        // leak into this one. The assignment also discards the flags from SetUp(), which is why
        // the next line sets them again.
        record() = CMAParameters(0x0409);
        record().FolderWarningShown = record().WriteTestWarningShown = true;
        EXPECT_TRUE(Parse(c.text));
        EXPECT_EQ(Read(record()), c.want);
        EXPECT_TRUE(strips_.empty());
        EXPECT_TRUE(images_.empty());
    }
    EXPECT_EQ(StoredWay(), std::nullopt); // no switch above writes the settings file
}

// How the run is chosen: "/headless[:N]" and "/simulator".
struct RunChoice {
    // With headless set, a count of 0 stands for "/headless" without a number or for a refused
    // count. Accepted counts in the table run from 1 to 100000; 0, 100001 and "3x" are refused.
    bool headless = false;
    int count = 0;
    bool simulator = false;
    bool refused = false;
    friend bool operator==(const RunChoice&, const RunChoice&) = default;
};

std::ostream& operator<<(std::ostream& out, const RunChoice& r) {
    return out << "{headless " << r.headless << " count " << r.count << " simulator " << r.simulator
               << " refused " << r.refused << "}";
}

// Reads the run switches straight from the text, without the record. Only the presence of a
// refusal is kept, so the tables do not depend on its wording.
RunChoice RunOf(std::string_view text) {
    const RunSwitches s = ReadRunSwitches(text);
    return {s.headless, s.acquisitions, s.simulator, s.refusal.has_value()};
}

// Switches are words: a switch text inside a value, quoted or not, is part of the value,
// whether the text is given as one text, built from an argument vector, or handed over
// by a second instance through the settings file.
TEST_F(ParseTest, SwitchesAreWordsAndValuesAreNeverSearched) {
    // Text is parsed as it stands and Arguments go through JoinArguments() first. The two
    // hand-over routes then store the text in the settings file and let ReloadCommandLine() read
    // it back, so all four should end in the same record.
    enum class From { Text, Arguments, HandOver, ArgumentsHandedOver };
    struct Case {
        From from;
        std::vector<std::string> input; // one text, or the arguments after the program name
        Fields want;
        RunChoice run;
        // When set, the row expects exactly one image call and a parse that returns false. When
        // left out, it expects no call.
        std::optional<ImageCall> tool;
    };
    // Every row with "/image_path" also expects both warning flags cleared, so the folder and the
    // flags are set together here.
    auto folder = [](Fields f, std::string path) {
        f.folder = std::move(path);
        f.folderWarning = f.writeWarning = false;
        return f;
    };
    const Case cases[] = {
        // The observed folder: "/patient" inside "/srv/patients/imgs".
        {From::Text,
         {"/headless:1 /simulator /image_path /srv/patients/imgs /patient \"Jane Roe\""},
         folder(With([](Fields& f) { f.patient = "Jane Roe"; }), "/srv/patients/imgs"),
         {true, 1, true}},
        // A folder holding "simulator" chooses no simulator.
        {From::Text,
         {"/headless:1 /image_path /tmp/x/simulator/p"},
         folder({}, "/tmp/x/simulator/p"),
         {true, 1}},
        {From::Text,
         {"/image_path /home/u/close/imaging/twain/pattern/vet/lang/headless/filter /doctor D"},
         folder(With([](Fields& f) { f.doctor = "D"; }),
                "/home/u/close/imaging/twain/pattern/vet/lang/headless/filter")},
        {From::Text,
         {"/image_path \"/srv/a b/patient/close\" /patient Roe"},
         folder(With([](Fields& f) { f.patient = "Roe"; }), "/srv/a b/patient/close")},
        {From::Text,
         {"/image_path /srv/usbcapture/x /usbcapture \"/tmp/cap dir/patient.pcapng\" /patient P"},
         folder(With([](Fields& f) {
                    f.capture = "/tmp/cap dir/patient.pcapng";
                    f.patient = "P";
                }),
                "/srv/usbcapture/x")},
        // A value that begins with a switch text is the value.
        {From::Text, {"/image_path /simulator/x"}, folder({}, "/simulator/x")},
        {From::Text,
         {"/image_path /headless /twain"},
         folder(With([](Fields& f) { f.twain = true; }), "/headless")},
        {From::Text, {"/patient /vet"}, With([](Fields& f) { f.patient = "/vet"; })},
        // Switch texts inside names.
        {From::Text,
         {"/patient \"Jean /vet Dupont\" /doctor \"Dr /close /twain /headless Who\""},
         With([](Fields& f) {
             f.patient = "Jean /vet Dupont";
             f.doctor = "Dr /close /twain /headless Who";
         })},
        {From::Text, {"/idpatient 12/vet.5 /patient \"/imaging\""}, With([](Fields& f) {
             // Replacement happens after the word has been taken whole: "12/vet.5" is one value,
             // its slash and dot become underscores, and "/vet" is never seen as a switch.
             f.id = "12_vet_5";
             f.patient = "/imaging";
         })},
        // A switch is a word beginning with its text; values glued to it.
        {From::Text, {"/LANG40c /oscillo77 /patientSmith /vetx"}, With([](Fields& f) {
             // Only the beginning of a word has to match, in either case. "/LANG40c" splits into
             // the switch and 40c, and "/vetx" still sets the flag because a flag ignores what is
             // glued to it.
             f.lang = "40C";
             f.oscillo = "77";
             f.patient = "Smith";
             f.vet = true;
         })},
        {From::Text, {"x/vet /idpatient7 \"/twain\""}, With([](Fields& f) { f.id = "7"; })},
        // A number switch takes the next word only when it is a number.
        {From::Text, {"/oscillo /patient P /lang zz"}, With([](Fields& f) {
             // "/patient" is no number, so "/oscillo" leaves it to be read as a switch of its own.
             // Had it been consumed, P would be a stray word and the name would stay empty.
             f.patient = "P";
             f.lang = "0";
         })},
        // Values with spaces as separate arguments; an empty one stays a value.
        {From::Arguments,
         {"/image_path", "/srv/My Images/patient", "/patient", "Jane Roe", "/doctor", "", "/vet"},
         folder(With([](Fields& f) {
                    f.patient = "Jane Roe";
                    // JoinArguments() writes the empty doctor argument as a pair of quotes, which
                    // "/doctor" takes as its value. Without them the text would read "/doctor
                    // /vet", and "/vet" would become the name, as in the "/patient /vet" row
                    // above.
                    f.vet = true;
                }),
                "/srv/My Images/patient")},
        {From::Arguments, {"/doctor", "", "/patient", "X"}, With([](Fields& f) { f.patient = "X"; })},
        // Handed over by a second instance: one quoted run, and the text an argument vector gives.
        {From::HandOver,
         {"/image_path \"/srv/My Images/close\" /patient \"Jane /twain Roe\" /pattern"},
         folder(With([](Fields& f) {
                    f.patient = "Jane /twain Roe";
                    f.pattern = true;
                }),
                "/srv/My Images/close")},
        {From::ArgumentsHandedOver,
         {"/patient", "Jane Roe", "/image_path", "/srv/x/simulator/headless", "/imaging"},
         folder(With([](Fields& f) {
                    f.patient = "Jane Roe";
                    f.imaging = true;
                }),
                "/srv/x/simulator/headless")},
        // The tool mode: paths that hold switch texts, numbers glued or as the next word,
        // and the trailing-space family.
        {From::Text,
         {"/image_in /srv/in/gamma/a.png /image_out \"/srv/out dir/filter 5.bmp\" /gamma150 /luminosity -20 "
          "/filter 7 /filterlevel2"},
         {},
         {},
         ImageCall{"/srv/in/gamma/a.png", "/srv/out dir/filter 5.bmp", {7, 2, -20, 0, 150}}},
        {From::Text, {"/filter50 /contrast+30 /image_in i"}, {}, {}, ImageCall{"i", "i", {0, 0, 0, 30, 0}}},
        {From::Text,
         {"/filterlevel50 /filter 3 /gamma 120 /image_in i"},
         {},
         {},
         ImageCall{"i", "i", {3, 50, 0, 0, 120}}},
        {From::Text, {"/filtersigma 9 /filter 4 /image_in i"}, {}, {}, ImageCall{"i", "i", {4, 0, 0, 0, 0}}},
        {From::Text,
         {"/gamma /patient X /image_in i /filter"},
         With([](Fields& f) { f.patient = "X"; }),
         {},
         ImageCall{"i", "i", {0, 0, 0, 0, 33}}},
        {From::Arguments,
         {"/image_in", "/tmp/in dir/a.png", "/filter ", "12", "/image_out", "/tmp/headless/o.bmp"},
         {},
         {},
         ImageCall{"/tmp/in dir/a.png", "/tmp/headless/o.bmp", {12, 0, 0, 0, 0}}},
        // Our own switches follow the same rule; a count must be one.
        {From::Text, {"/HEADLESS:3 /Simulator"}, {}, {true, 3, true}},
        {From::Text,
         {"/headless /patient \"x /simulator\""},
         With([](Fields& f) { f.patient = "x /simulator"; }),
         {true, 0}},
        {From::Text, {"/headless:100000"}, {}, {true, 100000}},
        {From::Text, {"/headless:-5"}, {}, {true, 0, false, true}},
        {From::Text, {"/headless:99999999999999999999"}, {}, {true, 0, false, true}},
        {From::Text, {"/headless:100001"}, {}, {true, 0, false, true}},
        {From::Text, {"/headless:0"}, {}, {true, 0, false, true}},
        {From::Text, {"/headless:"}, {}, {true, 0, false, true}},
        {From::Text, {"/headless:3x"}, {}, {true, 0, false, true}},
        {From::Text, {"/headlessly /simulatorx"}, {}, {true, 0, true, true}},
    };
    for (const Case& c : cases) {
        std::string text = c.input.empty() ? std::string() : c.input[0];
        if (c.from == From::Arguments || c.from == From::ArgumentsHandedOver) {
            // The first entry stands for the program name, which JoinArguments() leaves out of the
            // text. The pointers borrow from the strings of the row, which outlive the call.
            std::vector<const char*> argv{"Orvane"};
            for (const std::string& a : c.input) argv.push_back(a.c_str());
            text = JoinArguments(static_cast<int>(argv.size()), argv.data());
        }
        SCOPED_TRACE(text);
        record() = CMAParameters(0x0409);
        record().FolderWarningShown = record().WriteTestWarningShown = true;
        images_.clear();
        // ReloadCommandLine() takes neither the record nor tools_, so a hand-over row shows its
        // effect through the fixture's record and expects no tool call. The returned text must
        // equal the one stored, quotes included.
        if (c.from == From::HandOver || c.from == From::ArgumentsHandedOver) {
            HandOverCommandLine(text);
            EXPECT_EQ(ReloadCommandLine(), text);
        } else {
            EXPECT_EQ(Parse(text), !c.tool);
        }
        EXPECT_EQ(Read(record()), c.want);
        // Uses the joined text too, so the run choice and the record are checked against the same
        // words.
        EXPECT_EQ(RunOf(text), c.run);
        if (c.tool) {
            // Stops the test here if the call is missing, since the next line would otherwise
            // index an empty list.
            ASSERT_EQ(images_.size(), 1u);
            EXPECT_EQ(images_[0], *c.tool);
        } else {
            EXPECT_TRUE(images_.empty());
        }
    }
}

// Teeth differ from the other fields, which keep their value until a later text replaces them. The
// list comes back in ascending order, "21 11" as {11, 21}, and one bad number drops it whole:
// "36,99" gives an empty list, not {36}.
TEST_F(ParseTest, TeethBelongToTheirCommandLineOnly) {
    struct Case {
        const char* text;
        std::vector<int> want;
    } cases[] = {
        {"/patient P /teeth 36,37", {36, 37}},
        {"/TEETH \"21 11\"", {11, 21}},
        {"/teeth 36,99", {}}, // a list that is not valid names none
        {"/teeth", {}},
        {"/patient Q", {}}, // the next patient's command line without teeth clears them
    };
    // The record is not rebuilt between rows, so each parse starts with the teeth the row before
    // left. The first must replace this 11, and "/teeth 36,99" has to empty {11, 21}.
    record().Teeth = {11};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(Parse(c.text));
        EXPECT_EQ(record().Teeth, c.want);
    }
}

// Luminosity and contrast are held to -100..100 and gamma to 33..300, while filter and filter
// level stop only at the limits of int. Gamma stays 0 when its switch is absent, but "/gamma"
// without a number reads as 0 and is raised to 33.
TEST_F(ParseTest, ToolValuesReadAndClamped) {
    struct Case {
        std::string switches;
        ToolValues want;
    } cases[] = {
        {"", {}},
        {"/filter 7 /filterlevel 2 /luminosity 40 /contrast -30 /gamma 150", {7, 2, 40, -30, 150}},
        {"/luminosity -250 /contrast 300 /gamma 20", {0, 0, -100, 100, 33}},
        {"/gamma 500", {0, 0, 0, 0, 300}},
        {"/gamma", {0, 0, 0, 0, 33}},
        {"/gamma+150", {0, 0, 0, 0, 150}},
        {"/gamma   \t 120x", {0, 0, 0, 0, 120}},
        {"/filter50", {}}, // "/filter " needs its space
        {"/filter", {}},   // at the very end
        {"/filter -9", {-9, 0, 0, 0, 0}},
        {"/filterlevel 3", {0, 3, 0, 0, 0}},
        {"/filter 99999999999999999999999 /filterlevel -99999999999999999999", {INT_MAX, INT_MIN, 0, 0, 0}},
        {"/luminosity 99999999999999999999 /contrast -99999999999999999999 /gamma 99999999999999999999",
         {0, 0, 100, -100, 300}},
        {"/luminosity --5 /contrast +-5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        images_.clear();
        // The values reach the tool only when "/image_in" is present, so it is added to every row.
        // Its leading space matters: without it "/gamma" and "/image_in" would fuse into one word
        // and no tool would run.
        EXPECT_FALSE(Parse(c.switches + " /image_in in.png"));
        ASSERT_EQ(images_.size(), 1u);
        EXPECT_EQ(images_[0], (ImageCall{"in.png", "in.png", c.want}));
    }
}

// The presence of "/image_in" starts the tool, not its value: with no path, or with an
// unterminated quote, it is called with two empty paths. A missing or empty output falls back to
// the input path.
TEST_F(ParseTest, ImageToolPaths) {
    struct Case {
        std::string text;
        ImageCall want;
    } cases[] = {
        {"/image_in in.bmp", {"in.bmp", "in.bmp", {}}},
        {"/image_in in.bmp /image_out", {"in.bmp", "in.bmp", {}}},
        {"/image_in in.bmp /image_out \"\"", {"in.bmp", "in.bmp", {}}},
        {"/image_out \"/tmp/out dir/o.bmp\" /IMAGE_IN \"/tmp/in dir/I.png\"",
         {"/tmp/in dir/I.png", "/tmp/out dir/o.bmp", {}}},
        {"/image_in", {"", "", {}}},
        {"/image_in \"unterminated", {"", "", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        images_.clear();
        EXPECT_FALSE(Parse(c.text));
        ASSERT_EQ(images_.size(), 1u);
        EXPECT_EQ(images_[0], c.want);
    }
    // "/image_out" alone is no tool run.
    images_.clear();
    EXPECT_TRUE(Parse("/image_out o.bmp"));
    EXPECT_TRUE(images_.empty());
}

// The switches may come in any order, but the tool receives the paths as "/r_in", "/r_ol",
// "/r_out". The second row names the output first and still yields {"a b", "b", "c d.bmp"}.
TEST_F(ParseTest, StripToolNeedsAllThreePaths) {
    struct Case {
        std::string text;
        std::optional<StripCall> want;
    } cases[] = {
        {"/r_in a.raw /r_ol b.raw /r_out c.bmp", StripCall{"a.raw", "b.raw", "c.bmp"}},
        {"/R_OUT \"c d.bmp\" /r_ol b /r_in \"a b\"", StripCall{"a b", "b", "c d.bmp"}},
        {"/r_in a /r_out c", std::nullopt},
        {"/r_ol b /r_out c", std::nullopt},
        {"/r_in a /r_ol b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        strips_.clear();
        EXPECT_TRUE(Parse(c.text)); // the strip tool does not end the program
        if (c.want) {
            ASSERT_EQ(strips_.size(), 1u);
            EXPECT_EQ(strips_[0], *c.want);
        } else {
            EXPECT_TRUE(strips_.empty());
        }
    }
    // With the image tool as well, both run and the program ends.
    strips_.clear();
    // The false result comes from the image tool. images_ needs no clearing beforehand, as no row
    // above has "/image_in".
    EXPECT_FALSE(Parse("/r_in a /r_ol b /r_out c /image_in i"));
    EXPECT_EQ(strips_.size(), 1u);
    EXPECT_EQ(images_.size(), 1u);
}

// With several orientations the position in the text does not decide; in these rows the highest
// value wins. "/way_right /way_left" stores 3 although left comes last, and down beats up and left
// with 2.
TEST_F(ParseTest, OrientationSwitchesWriteAcqWay) {
    struct Case {
        std::string text;
        int way;
    } cases[] = {
        {"/way_up", 0},
        {"/way_left", 1},
        {"/WAY_DOWN", 2},
        {"/way_right", 3},
        {"/way_up /way_right", 3},
        {"/way_right /way_left", 3},
        {"/way_down /way_up /way_left", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 255 is a value no orientation switch writes. It overwrites the result of the previous
        // row, so a parse that stored nothing could not pass on a leftover.
        WriteIniInt(settings::kSensor, settings::kAcqWay, 255);
        EXPECT_TRUE(Parse(c.text));
        EXPECT_EQ(StoredWay(), c.way);
    }
    // Nothing else is written: the display settings stay as stored.
    WriteIniInt(settings::kSensor, settings::kAcqGamma, 12);
    // The display switches feed the tool call only. Gamma 200 must leave the stored 12 alone, and
    // the other three settings, never written here, must still read 0.
    EXPECT_FALSE(Parse("/gamma 200 /luminosity 5 /contrast 5 /filter 40 /filterlevel 2 /image_in x"));
    EXPECT_EQ(settings::AcqGamma(), 12);
    EXPECT_EQ(settings::AcqLuminosity(), 0);
    EXPECT_EQ(settings::AcqFilter(), 0);
    EXPECT_EQ(settings::AcqFilterLevel(), 0);
}

// Flags, doctor and patient number survive a second text that does not mention them, while the
// patient name is replaced. This is what lets a later hand-over build on the first command line.
TEST_F(ParseTest, SecondParseOnlyAdds) {
    EXPECT_TRUE(Parse("/vet /twain /patient A /doctor D /idpatient 1"));
    record().FolderWarningShown = record().WriteTestWarningShown = true;
    EXPECT_TRUE(Parse("/patient B /image_path /x"));
    Fields want;
    want.vet = want.twain = true;
    want.patient = "B";
    want.doctor = "D";
    want.id = "1";
    want.folder = "/x";
    want.folderWarning = want.writeWarning = false;
    EXPECT_EQ(Read(record()), want);
    // An empty text leaves all of these fields alone. The teeth, which Read() does not cover, are
    // the exception: a text without "/teeth" clears them.
    EXPECT_TRUE(Parse(""));
    EXPECT_EQ(Read(record()), want);
}

TEST_F(ParseTest, ReloadReadsDeletesAndParsesTheHandedOverText) {
    // This text can be stored directly because it does not both begin and end with a quote, so the
    // settings reader returns it unchanged.
    WriteIniString(settings::kMaw, settings::kCommandLine, "/patient \"Ann Lee\" /way_left /vet");
    EXPECT_EQ(ReloadCommandLine(), "/patient \"Ann Lee\" /way_left /vet");
    EXPECT_EQ(record().PatientName, "Ann Lee");
    EXPECT_TRUE(record().VetMode);
    EXPECT_EQ(StoredWay(), 1);
    // The key is consumed by the reload. If it stayed, the next reload would parse the same
    // command line again.
    EXPECT_EQ(settings::CommandLine(), "");
    // Nothing handed over: nothing parsed.
    EXPECT_EQ(ReloadCommandLine(), "");
    EXPECT_EQ(record().PatientName, "Ann Lee");
}

TEST_F(ParseTest, HandOverKeepsACommandLineThatStartsAndEndsWithAQuote) {
    // The settings reader strips one pair of surrounding quotes from every value.
    const std::string text = "\"first word\" /image_path \"/srv/x rays/\" /patient \"Ann Lee\"";
    // Stored bare, the text would lose its outer quotes on reading and end in /patient "Ann Lee
    // with no closing quote. An unterminated value reads as empty, so the patient name would be
    // lost.
    HandOverCommandLine(text);
    EXPECT_EQ(ReloadCommandLine(), text);
    EXPECT_EQ(record().PatientName, "Ann Lee");
    EXPECT_EQ(record().ImageFolderRequest, "/srv/x rays/");
}

// Each CommandWord lists its text, whether it was quoted, and whether white space follows it. The
// last one is what tells "/filter " from a "/filter" that ends the text.
TEST(ReadingRules, Words) {
    using W = CommandWord;
    struct Case {
        std::string text;
        std::vector<CommandWord> words;
        bool unterminated = false;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"/p abc  def", {W{"/p", false, true}, W{"abc", false, true}, W{"def", false, false}}},
        {"/p   \"a b \" c", {W{"/p", false, true}, W{"a b ", true, true}, W{"c", false, false}}},
        {"\"\"", {W{"", true, false}}},
        {"/p\ttab\nx", {W{"/p", false, true}, W{"tab", false, true}, W{"x", false, false}}},
        {"x\"y z", {W{"x\"y", false, true}, W{"z", false, false}}}, // a quote inside a word is a character
        {"\"a\"b", {W{"a", true, false}, W{"b", false, false}}},
        {"/p \"a b /vet", {W{"/p", false, true}, W{"", true, false}}, true},
        {"/filter ", {W{"/filter", false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Quotes only open a value at the start of a word. One that never closes yields an empty
        // quoted word and swallows the rest, so "/vet" in that row does not appear among the
        // words.
        const SplitText split = SplitWords(c.text);
        EXPECT_EQ(split.words, c.words);
        EXPECT_EQ(split.unterminatedQuote, c.unterminated);
    }
}

TEST(ReadingRules, TheLongestSwitchTextBeginningAWordCounts) {
    // The program's switches never begin with one another's text (the "/filter " family
    // differs from "/filterlevel" by its space); the rule holds for any set all the same.
    const SwitchSpec set[] = {{"/out", SwitchKind::Flag},
                              {"/outall", SwitchKind::Flag},
                              {"/f ", SwitchKind::Spaced},
                              {"/flevel", SwitchKind::Decimal}};
    // "/outall" wins although "/out" stands before it in the set, so table order has no influence.
    // "/out8" can only be "/out", and the result carries the spelling of the table, not that of
    // the text.
    EXPECT_EQ(ReadSwitches("/outall /out8 /OUTALLX", set),
              (std::vector<FoundSwitch>{{"/outall", {}}, {"/out", {}}, {"/outall", {}}}));
    // "/f5" is missing from the result because a Spaced switch needs white space right after its
    // text. "/flevel" at the end is found all the same, only without a value.
    EXPECT_EQ(ReadSwitches("/flevel3 /f 4 /f5 /flevel", set),
              (std::vector<FoundSwitch>{{"/flevel", "3"}, {"/f ", "4"}, {"/flevel", {}}}));
    for (const SwitchSpec& a : ProgramSwitches()) {
        for (const SwitchSpec& b : ProgramSwitches()) {
            // Identity is judged by address, so both calls of ProgramSwitches() have to yield the
            // same storage. With a fresh copy per call each switch would be compared with itself
            // and fail. The two loops cover every pair in both directions.
            if (&a == &b) continue;
            EXPECT_FALSE(a.text.starts_with(b.text)) << a.text << " begins with " << b.text;
        }
    }
}

// The same text is read in both bases. "0x1F" is 0 in decimal, since reading stops at the x, and
// 80000000 fits as a decimal number but as hexadecimal exceeds the 32-bit range and stops at
// INT32_MAX. A sign must touch its digits: "- 5" is 0.
TEST(ReadingRules, Numbers) {
    struct Case {
        std::string text;
        std::int32_t decimal, hex;
    } cases[] = {
        {"150", 150, 0x150},
        {"  +150", 150, 0x150},
        {" -42z", -42, -0x42},
        {"\t\n7", 7, 7},
        {"", 0, 0},
        {"abc", 0, 0xABC},
        {"0x1F", 0, 0x1F},
        {"0X", 0, 0},
        {"- 5", 0, 0},
        {"2147483647", INT32_MAX, INT32_MAX},
        {"2147483648", INT32_MAX, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"-99999999999999999999999999999999", INT32_MIN, INT32_MIN},
        {"7fffffff", 7, INT32_MAX},
        {"80000000", 80000000, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text, 0), c.decimal) << c.text;
        EXPECT_EQ(ReadHex(c.text, 0), c.hex) << c.text;
    }
}

// Only ASCII characters are changed, so the bytes of "Ü" or "É" pass through both functions
// untouched. Lower-casing keeps the byte length, and a position found in the copy also holds in
// the original.
TEST(ReadingRules, ReplaceFileCharsAndLowerCase) {
    EXPECT_EQ(ReplaceFileChars("/\\.*?:\"<>|"), "__________");
    EXPECT_EQ(ReplaceFileChars("Ünïcode-OK_1 2"), "Ünïcode-OK_1 2");
    EXPECT_EQ(LowerCaseCopy("/PATIENT Ünï ABC"), "/patient Ünï abc");
    EXPECT_EQ(LowerCaseCopy("ÀÉ").size(), std::string("ÀÉ").size());
}

// An argument is quoted when it is empty or has white space before or between its characters.
// Trailing blanks alone do not count: "/filter " keeps its own space and gains the separator,
// giving "/filter  10". One that already holds quotes is passed on as command text.
TEST(ReadingRules, JoinArguments) {
    struct Case {
        std::vector<const char*> argv;
        std::string want;
    } cases[] = {
        {{"Orvane"}, ""},
        {{"Orvane", "/patient", "Smith"}, "/patient Smith"},
        {{"Orvane", "/image_path", "/home/u/My Images"}, "/image_path \"/home/u/My Images\""},
        {{"Orvane", "/patient", ""}, "/patient \"\""},
        {{"Orvane", "/patient \"Ann Lee\" /vet"}, "/patient \"Ann Lee\" /vet"},
        {{"Orvane", "a\tb"}, "\"a\tb\""}, // any white space makes a value of several words
        {{"Orvane", "/filter ", "10"}, "/filter  10"},
        {{"Orvane", " lead"}, "\" lead\""},
        {{"Orvane", "   "}, "   "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JoinArguments(static_cast<int>(c.argv.size()), c.argv.data()), c.want);
        // What the parser then reads back.
    }
    const char* argv[] = {"Orvane",   "/image_path", "/home/u/My Images", "/patient", "Ann Lee",
                          "/filter ", "10"};
    // The 7 has to match the number of entries in argv, program name included. Reading the joined
    // text back shows that quoting and splitting undo each other, also for the switch that carries
    // its own space.
    const CommandWords words(JoinArguments(7, argv));
    EXPECT_EQ(words.First("/image_path")->value, "/home/u/My Images");
    EXPECT_EQ(words.First("/patient")->value, "Ann Lee");
    EXPECT_EQ(words.First("/filter ")->value, "10");
}

// An argument cannot be carried when it needs quoting but holds a quote itself, as in a b"c.bmp,
// or when it opens a quote that it does not close. Without white space, ab"c.bmp is fine, because
// a quote inside a word is an ordinary character.
TEST(ReadingRules, ArgumentsTheTextCannotCarry) {
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> uncarried;
    } cases[] = {
        {{"Orvane", "/image_out", "a b\"c.bmp"}, "a b\"c.bmp"},
        {{"Orvane", "/patient", "\"Ann Lee"}, "\"Ann Lee"},
        {{"Orvane", "/patient \"Ann Lee\" /vet"}, std::nullopt},
        {{"Orvane", "/image_out", "ab\"c.bmp"}, std::nullopt},
        {{"Orvane", "/image_path", "/home/u/My Images"}, std::nullopt},
        {{"Orvane", "x\" "}, std::nullopt},                 // trailing spaces do not count
        {{"Orvane", "/patient", "\"Ann", "/vet"}, "\"Ann"}, // would swallow "/vet"
        {{"Orvane", "/image_out", "a\tb\"c.bmp"}, "a\tb\"c.bmp"},
    };
    // The label on failure is the second entry, so every row needs at least one argument after the
    // program name.
    for (const Case& c : cases)
        EXPECT_EQ(UncarriedArgument(static_cast<int>(c.argv.size()), c.argv.data()), c.uncarried)
            << c.argv[1];
}

} // namespace
} // namespace orvane
