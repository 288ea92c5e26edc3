// OrvaneScope answers --help and --version before Qt opens a display: run as a process
// with no display and no Qt platform named.
#include "scope_options.h"

#include "support/process_runner.h"

#include <gtest/gtest.h>

namespace orvane::scope {
namespace {

using namespace orvane::testing;

const std::filesystem::path kScope = std::filesystem::path(ORVANE_BIN_DIR) / "OrvaneScope";

// A nullopt leaves the variable out of the child's environment. XDG_RUNTIME_DIR goes too, as a
// Wayland socket could still be found there without WAYLAND_DISPLAY.
ProcessResult RunWithoutDisplay(const std::vector<std::string>& args) {
    return RunProcess(kScope, args,
                      {{"DISPLAY", std::nullopt},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"QT_QPA_PLATFORM", std::nullopt},
                       {"XDG_RUNTIME_DIR", std::nullopt}});
}

TEST(ScopeHelp, AnsweredWithoutADisplay) {
    struct Case {
        std::vector<std::string> args;
        QString expected;
    };
    // The third case puts the request among other arguments, and the last shows that the first
    // request wins: --version before --help prints the version.
    const Case cases[] = {
        {{"--help"}, ScopeUsage()},
        {{"-h"}, ScopeUsage()},
        {{"42", "--wait", "--help", "--", "/simulator"}, ScopeUsage()},
        {{"--version"}, QStringLiteral("OrvaneScope " ORVANE_PROJECT_VERSION_TEXT "\n")},
        {{"--version", "--help"}, ScopeVersionText()},
    };
    for (const Case& c : cases) {
        const ProcessResult r = RunWithoutDisplay(c.args);
        EXPECT_EQ(r.exitCode, kScopeExitOk) << r.err;
        EXPECT_EQ(r.out, c.expected.toStdString());
        // Qt would complain on this stream about a missing display, so it must stay empty.
        EXPECT_EQ(r.err, "");
    }
    // The blanks around each digit tie the match to the list of exit codes, not to a digit
    // elsewhere in the usage.
    for (const char* code : {"  0  ", "  1  ", "  2  "})
        EXPECT_TRUE(ScopeUsage().contains(QLatin1String(code))) << code;
}

TEST(ScopeHelp, OnlyWholeArgumentsBeforeTheArgumentsOfOrvane) {
    // Arguments after "--" belong to Orvane, and a longer or shorter spelling such as --helpme or
    // -help is no request.
    const QStringList none[] = {
        {},        {"--", "--help"}, {"12", "--", "--version"}, {"--help=1"}, {"--helpme"},
        {"-help"}, {"--versions"}};
    for (const QStringList& args : none)
        EXPECT_EQ(ReadScopeInfoRequest(args), ScopeInfoRequest::None) << args.join(' ').toStdString();
    EXPECT_EQ(ReadScopeInfoRequest({"--wait", "-h"}), ScopeInfoRequest::Help);
    EXPECT_EQ(ReadScopeInfoRequest({"--version", "-h"}), ScopeInfoRequest::Version);
}

TEST(ScopeHelp, BadArgumentsExitTwo) {
    // A platform is named here, so the result does not depend on whether Qt starts before the
    // arguments are refused.
    const ProcessResult r = RunProcess(kScope, {"--fast"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exitCode, kScopeExitBadArguments);
    EXPECT_NE(r.err.find("unknown argument: --fast"), std::string::npos) << r.err;
}

} // namespace
} // namespace orvane::scope
