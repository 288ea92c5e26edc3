/*
 * Describes one sensor's options to a SANE front-end and turns its requests into the values a scan
 * is made with. The constructor fills a table of descriptors whose index is the option number the
 * front-end passes. Control is the entry for requests: it checks the number, the value pointer
 * and, for a set, the capabilities, then hands over to Get or Set. Mode and depth share one stored
 * flag, display, so changing either changes both. After each set UpdateActive brings the
 * native-values descriptor in line with the new values.
 */
#include "device_options.h"

#include "config/sensor_orientation.h"
#include "config/settings_keys.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace orvane::sane {
namespace {

constexpr const char* kModeGray = SANE_VALUE_SCAN_MODE_GRAY;
constexpr const char* kModeDisplay = "Display";
constexpr const char* kModeColor = SANE_VALUE_SCAN_MODE_COLOR;

// Values of the mode option; Color is there for the front-ends that look for it in the
// list (simple-scan's Photo scans) and stands for Gray.
enum ModeValue : int { kGrayMode, kDisplayMode, kColorMode };
// The order must match ModeValue, because Set compares an index into this list with those
// constants. The closing nullptr ends the loops of LongestString and FindString.
const SANE_String_Const kModeList[] = {kModeGray, kModeDisplay, kModeColor, nullptr};
// Same order as kOrientationNames: Set stores an index into this list and Get uses it to index the
// names.
const SANE_String_Const kOrientationList[] = {kOrientationNames[0], kOrientationNames[1],
                                              kOrientationNames[2], kOrientationNames[3],
                                              kOrientationNames[4], nullptr};
// The first word of a SANE word list is its length: two values follow, 8 and 16.
const SANE_Word kDepthList[] = {2, 8, 16};
const SANE_Word kResolutionList[] = {1, kResolutionDpi};
// Minimum, maximum and step, in seconds.
const SANE_Range kExposureWaitRange = {1, 3600, 1};

constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
// The service switches and the sensor's own values: shown by front-ends among their
// advanced options.
constexpr SANE_Int kAdvanced = kSettable | SANE_CAP_ADVANCED;

SANE_Int LongestString(const SANE_String_Const* list) {
    std::size_t longest = 0;
    for (; *list; ++list) longest = std::max(longest, std::strlen(*list));
    // Room for the terminating NUL: the longest mode, "Display", has 7 characters, which makes the
    // size 8.
    return static_cast<SANE_Int>(longest + 1);
}

// The capabilities and the size stay zero, since a group is a heading that holds no value; Control
// refuses both get and set on it.
SANE_Option_Descriptor Group(const char* title) {
    SANE_Option_Descriptor d{};
    d.name = "";
    d.title = title;
    d.desc = "";
    d.type = SANE_TYPE_GROUP;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

SANE_Option_Descriptor Bool(const char* name, const char* title, const char* desc) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_BOOL;
    d.unit = SANE_UNIT_NONE;
    d.size = sizeof(SANE_Word);
    d.cap = kSettable;
    d.constraint_type = SANE_CONSTRAINT_NONE;
    return d;
}

// Keeps the pointer to the list without copying it, so the list must live as long as the
// descriptor; those used here are constants of the file.
SANE_Option_Descriptor StringList(const char* name, const char* title, const char* desc,
                                  const SANE_String_Const* list) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_STRING;
    d.unit = SANE_UNIT_NONE;
    // A front-end sizes its buffer for a get from this, and CopyString relies on that room.
    d.size = LongestString(list);
    d.cap = kSettable;
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    return d;
}

SANE_Option_Descriptor WordList(const char* name, const char* title, const char* desc, SANE_Unit unit,
                                const SANE_Word* list) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = SANE_TYPE_INT;
    d.unit = unit;
    d.size = sizeof(SANE_Word);
    d.cap = kSettable;
    d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    d.constraint.word_list = list;
    return d;
}

// Index of `text` in the null-terminated `list` (letter case ignored), or -1.
int FindString(const SANE_String_Const* list, const char* text) {
    for (int i = 0; list[i]; ++i)
        if (::strcasecmp(list[i], text) == 0) return i;
    return -1;
}

// The value of a word list nearest to `wanted`.
SANE_Word Nearest(const SANE_Word* list, SANE_Word wanted) {
    SANE_Word best = list[1];
    // Only a strictly smaller distance replaces the best so far, so a tie goes to the earlier
    // entry: 12 is 4 away from both 8 and 16 and gives 8.
    for (SANE_Word i = 1; i <= list[0]; ++i)
        if (std::abs(list[i] - wanted) < std::abs(best - wanted)) best = list[i];
    return best;
}

// Does no length check itself. Get relies on the size in the descriptor, and ReportString compares
// the lengths first.
void CopyString(void* value, const char* text) {
    std::strcpy(static_cast<char*>(value), text);
}

// Writes the value a set chose back into the caller's string when it fits in the room
// the caller's own string takes (a caller may pass a buffer only that long).
void ReportString(void* value, const char* chosen) {
    if (std::strlen(chosen) <= std::strlen(static_cast<const char*>(value))) CopyString(value, chosen);
}

} // namespace

ScanOptions OptionsFromSettings() {
    ScanOptions o;
    const Orientation way = DecodeAcqWay(settings::AcqWay());
    // DontRotFlip wins over any stored orientation; a decoded value that is not a direction also
    // ends as none.
    o.orientation = settings::DontRotFlip() || !IsDirection(way) ? kOrientationNone : AcqWayOf(way);
    o.darkSubtraction = settings::SubstractDark();
    o.calibration = settings::ApplyFFC();
    o.median = settings::ApplyMedian3();
    return o;
}

DeviceOptions::DeviceOptions(const ScanOptions& start) : values_(start) {
    using namespace option;
    SANE_Option_Descriptor& count = descriptors_[Count];
    count.name = SANE_NAME_NUM_OPTIONS;
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.desc = SANE_DESC_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.unit = SANE_UNIT_NONE;
    count.size = sizeof(SANE_Word);
    // Detectable but not selectable, which is how Control comes to refuse a set of the option
    // count.
    count.cap = SANE_CAP_SOFT_DETECT;
    count.constraint_type = SANE_CONSTRAINT_NONE;

    descriptors_[ModeGroup] = Group(SANE_TITLE_SCAN_MODE);
    descriptors_[Mode] =
        StringList(SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE,
                   "Gray: the corrected image (dark subtracted, calibrated, filtered and "
                   "oriented) in 16-bit samples, the sensor's 14-bit values 0..16383 scaled to "
                   "the full range 0..65535 (native-values gives them as they are). Display: "
                   "the 8-bit picture of the result bitmap, with the gamma, luminosity, "
                   "contrast and sharpening of the Orvane settings. Color selects Gray: the "
                   "sensor has no colour.",
                   kModeList);
    descriptors_[Depth] = WordList(SANE_NAME_BIT_DEPTH, SANE_TITLE_BIT_DEPTH,
                                   "16 for the corrected image, 8 for the display picture (sets the mode).",
                                   SANE_UNIT_BIT, kDepthList);
    descriptors_[Resolution] =
        WordList(SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                 "The sensor's pixels are 20 micrometres wide: 1270 dpi, the only resolution (any other "
                 "asked for gets it).",
                 SANE_UNIT_DPI, kResolutionList);
    descriptors_[Preview] = Bool(SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW,
                                 "A quick look: the 8-bit display picture at a quarter of the resolution "
                                 "(317 dpi), whatever the mode.");
    descriptors_[NativeValues] =
        Bool("native-values", "Native 14-bit values",
             "Gray: the sensor's own 14-bit values 0..16383 in the 16-bit samples, instead of the full "
             "range 0..65535.");
    // Replaces the capabilities Bool has just given, so it has to follow that call.
    descriptors_[NativeValues].cap = kAdvanced;
    descriptors_[Orientation] =
        StringList("orientation", "Orientation",
                   "How the image is turned: up, left (a quarter turn), down, right (a quarter turn the "
                   "other way) or none (as the sensor delivers it).",
                   kOrientationList);

    descriptors_[ProcessingGroup] = Group("Processing");
    descriptors_[DarkSubtraction] =
        Bool("dark-subtraction", "Dark subtraction", "Take a dark image after the exposure and subtract it.");
    descriptors_[Calibration] =
        Bool("calibration", "Calibration", "Correct the image with the sensor's flat-field calibration.");
    descriptors_[Median] = Bool("median", "Median filter", "Smooth the image with a 3 x 3 median filter.");
    for (int n : {DarkSubtraction, Calibration, Median}) descriptors_[std::size_t(n)].cap = kAdvanced;

    descriptors_[ExposureGroup] = Group("Exposure");
    SANE_Option_Descriptor& wait = descriptors_[ExposureWait];
    wait.name = "exposure-wait";
    wait.title = "Exposure wait (s)";
    wait.desc = "Seconds a scan waits for the X-ray exposure after arming the sensor; then it ends without "
                "an image (out of documents).";
    wait.type = SANE_TYPE_INT;
    wait.unit = SANE_UNIT_NONE;
    wait.size = sizeof(SANE_Word);
    wait.cap = kSettable;
    wait.constraint_type = SANE_CONSTRAINT_RANGE;
    wait.constraint.range = &kExposureWaitRange;
    // Comes after the capabilities are filled in, because it changes a single bit of them;
    // starting values with display or preview set then show native-values as inactive from the
    // outset.
    UpdateActive();
}

// Display and preview both give 8-bit frames, where native values have no meaning. Only the
// capability bit changes: the stored choice is kept and applies again once a 16-bit frame is
// selected.
void DeviceOptions::UpdateActive() {
    SANE_Int& cap = descriptors_[option::NativeValues].cap;
    if (values_.display || values_.preview)
        cap |= SANE_CAP_INACTIVE;
    else
        cap &= ~SANE_CAP_INACTIVE;
}

const SANE_Option_Descriptor* DeviceOptions::Descriptor(SANE_Int n) const {
    // The range is checked while the number is still signed; a negative one would turn into a huge
    // index in the cast below.
    if (n < 0 || n >= option::Total) return nullptr;
    return &descriptors_[std::size_t(n)];
}

SANE_Status DeviceOptions::Control(SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
    // Cleared before any check, so the caller finds a defined value even when the request is
    // refused.
    if (info) *info = 0;
    const SANE_Option_Descriptor* d = Descriptor(n);
    if (!d || d->type == SANE_TYPE_GROUP || value == nullptr) return SANE_STATUS_INVAL;
    switch (action) {
    case SANE_ACTION_GET_VALUE:
        return Get(n, value);
    case SANE_ACTION_SET_VALUE: {
        // Refuses the option count, which is not settable, and native-values while it is inactive.
        // A get does not pass through this check.
        if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) return SANE_STATUS_INVAL;
        SANE_Int changed = 0;
        const SANE_Status s = Set(n, value, changed);
        // Also runs after a refused set, where it changes nothing because Set leaves the values
        // untouched when it fails.
        UpdateActive();
        if (info) *info = changed;
        return s;
    }
    default:
        // No option is automatic.
        return SANE_STATUS_INVAL;
    }
}

SANE_Status DeviceOptions::Get(SANE_Int n, void* value) const {
    auto* word = static_cast<SANE_Word*>(value);
    switch (n) {
    case option::Count:
        *word = option::Total;
        break;
    case option::Mode:
        // Color is not stored, so a front-end that set it reads back Gray.
        CopyString(value, values_.display ? kModeDisplay : kModeGray);
        break;
    case option::Depth:
        *word = values_.display ? 8 : 16;
        break;
    case option::Resolution:
        *word = kResolutionDpi;
        break;
    case option::Preview:
        *word = values_.preview ? SANE_TRUE : SANE_FALSE;
        break;
    case option::NativeValues:
        *word = values_.nativeValues ? SANE_TRUE : SANE_FALSE;
        break;
    case option::Orientation:
        CopyString(value, kOrientationNames[std::size_t(values_.orientation)]);
        break;
    case option::DarkSubtraction:
        *word = values_.darkSubtraction ? SANE_TRUE : SANE_FALSE;
        break;
    case option::Calibration:
        *word = values_.calibration ? SANE_TRUE : SANE_FALSE;
        break;
    case option::Median:
        *word = values_.median ? SANE_TRUE : SANE_FALSE;
        break;
    case option::ExposureWait:
        *word = values_.exposureWaitS;
        break;
    default:
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status DeviceOptions::Set(SANE_Int n, void* value, SANE_Int& info) {
    auto* word = static_cast<SANE_Word*>(value);
    const auto setBool = [&](bool& field) {
        // Any word other than the two SANE booleans is refused, and the field keeps its old value.
        if (*word != SANE_TRUE && *word != SANE_FALSE) return SANE_STATUS_INVAL;
        field = *word == SANE_TRUE;
        return SANE_STATUS_GOOD;
    };
    // A rounded value is written back for the caller, with SANE_INFO_INEXACT.
    const auto rounded = [&](SANE_Word v) {
        // The comparison must come before the caller's word is overwritten, or the rounding would
        // go unnoticed.
        if (v != *word) info |= SANE_INFO_INEXACT;
        *word = v;
        return v;
    };
    switch (n) {
    case option::Mode: {
        const int i = FindString(kModeList, static_cast<const char*>(value));
        if (i < 0) return SANE_STATUS_INVAL;
        // Gray and Color both clear the flag; they differ only in what the caller is told.
        values_.display = i == kDisplayMode;
        if (i == kColorMode) {
            // "Gray" is shorter than the "Color" the caller passed, so it fits in that buffer.
            ReportString(value, kModeGray);
            info |= SANE_INFO_INEXACT;
        }
        // The options are reloaded because depth and the state of native-values follow the mode,
        // the parameters because the sample depth of the frame changes.
        info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    case option::Depth:
        // A request for 12 becomes 8: the caller's word is rewritten, SANE_INFO_INEXACT is set and
        // display mode is selected. A request for 24 becomes 16 and clears the flag.
        values_.display = rounded(Nearest(kDepthList, *word)) == 8;
        info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    case option::Resolution:
        // Nothing is stored, as there is a single resolution: a request for 300 is answered with
        // 1270 and SANE_INFO_INEXACT.
        rounded(kResolutionDpi);
        return SANE_STATUS_GOOD;
    case option::Preview: {
        const SANE_Status s = setBool(values_.preview);
        // Reload flags are raised only for an accepted value; a refused one reports no change.
        if (s == SANE_STATUS_GOOD) info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
        return s;
    }
    case option::NativeValues:
        // Needs no reload flag: the samples stay 16 bits wide and only their scale differs.
        return setBool(values_.nativeValues);
    case option::Orientation: {
        const int i = FindString(kOrientationList, static_cast<const char*>(value));
        if (i < 0) return SANE_STATUS_INVAL;
        values_.orientation = i;
        // A quarter turn swaps the width and height of the frame, while no other option depends on
        // the orientation.
        info |= SANE_INFO_RELOAD_PARAMS;
        return SANE_STATUS_GOOD;
    }
    case option::DarkSubtraction:
        return setBool(values_.darkSubtraction);
    case option::Calibration:
        return setBool(values_.calibration);
    case option::Median:
        return setBool(values_.median);
    case option::ExposureWait:
        // Out-of-range waits are moved to the nearer limit instead of being refused: 0 becomes 1
        // and 5000 becomes 3600, each reported as inexact.
        values_.exposureWaitS = rounded(std::clamp(*word, kExposureWaitRange.min, kExposureWaitRange.max));
        return SANE_STATUS_GOOD;
    default:
        return SANE_STATUS_INVAL;
    }
}

} // namespace orvane::sane
