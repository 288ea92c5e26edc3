#pragma once
// The points a run of OrvaneRbld passes and how a run ends: what the program itself
// knows of the main routine (rebuild_run.h), which runs in the run module.
namespace orvane {

// The points the program passes, numbered in that order; RebuildHooks::checkpoint is
// told of each (the crash tests end the process there).
enum class RebuildStep {
    Start = 0,              // first line of main, before anything is read
    Parsed = 1,             // arguments read
    Read16 = 2,             // raw file read and checked
    Converted = 3,          // 8-bit picture made
    Processed = 4,          // display settings applied
    DialogDone = 5,         // orientation dialog ended
    Stamped = 6,            // "KAVRO" stamped
    Written = 7,            // bitmap (and a turned or copied raw file) written under temporary names
    RawInPlace = 8,         // result raw file present beside the working file
    BitmapInPlace = 9,      // result bitmap present
    DescriptorWritten = 10, // completed descriptor written under a temporary name
    Published = 11,         // completed descriptor in place as ".NFO"
    WorkingRemoved = 12,    // working file name removed
    HandoffRemoved = 13,    // ".NFOT" removed
    ExtraBitmap = 14        // LASTACQK2.raw.bmp written and replaced
};

// How a run ended.
enum class RebuildOutcome {
    Published,    // the descriptor is published (by this run, or by an earlier one this run finished)
    NothingAsked, // "/ft": nothing is to be done
    BadArguments, // no "/N:" or no mode: reported, nothing touched
    Failed        // reported (or found nothing to do); nothing published
};

} // namespace orvane
