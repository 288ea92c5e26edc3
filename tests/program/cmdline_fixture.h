#pragma once
// A clean world for the command line and start-up: HOME and the XDG folders in a
// temporary folder, the program standing at <tmp>/prog/Orvane, a fresh parameter
// record and a notifier that records.
#include "support/shell_world.h"

namespace orvane::testing {

class CmdlineTest : public ShellWorldTest {
protected:
    CmdlineTest() : ShellWorldTest(XdgFolders::InRoot) {}
};

} // namespace orvane::testing
