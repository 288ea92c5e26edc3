// A child's own environment: set, replaced and removed variables reach the child
// alone; this process's environment stays as it was.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvane {
namespace {

// Calls the function that builds the child's list directly, so order and duplicates can be
// compared without starting a process.
TEST(ProcessEnvironment, ChangesAreAppliedToTheInheritedList) {
    char a[] = "A=1";
    char b[] = "B=2";
    char b2[] = "B=3";
    char c[] = "C=x=y";
    // Shaped like environ: writable strings and a null pointer at the end. B occurs twice, and the
    // value of C contains an equals sign, so a name has to end at the first one.
    char* inherited[] = {a, b, c, b2, nullptr};
    struct Case {
        std::map<std::string, std::optional<std::string>> changes;
        std::vector<std::string> want;
    };
    // A replaced variable keeps the place of its first copy and loses the later ones, so B=2
    // becomes B=new and B=3 goes. Removing drops both copies, and removing an unknown name does
    // nothing. New variables follow at the end in the order of the map, D before Z, and an empty
    // value stays as "D=".
    const Case cases[] = {
        {{}, {"A=1", "B=2", "C=x=y", "B=3"}},
        {{{"B", "new"}}, {"A=1", "B=new", "C=x=y"}},
        {{{"B", std::nullopt}}, {"A=1", "C=x=y"}},
        {{{"Z", "z"}, {"D", ""}}, {"A=1", "B=2", "C=x=y", "B=3", "D=", "Z=z"}},
        {{{"C", "1"}, {"GONE", std::nullopt}}, {"A=1", "B=2", "C=1", "B=3"}},
    };
    for (const Case& c : cases) {
        process::StartOptions options;
        options.environment = c.changes;
        EXPECT_EQ(process::ChildEnvironment(inherited, options), c.want);
    }
    // A null list counts as an empty environment.
    EXPECT_TRUE(process::ChildEnvironment(nullptr, {}).empty());
}

TEST(ProcessEnvironment, TheChildSeesItsOwnVariablesAndTheParentKeepsItsOwn) {
    char folder[] = "/tmp/orvane-process-env-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string out = std::string(folder) + "/env.txt";
    ::setenv("ORVANE_TEST_KEPT", "parent", 1);
    ::setenv("ORVANE_TEST_REMOVED", "parent", 1);
    ::setenv("ORVANE_TEST_REPLACED", "parent", 1);
    ::unsetenv("ORVANE_TEST_ADDED");

    process::StartOptions options;
    // Of the four variables, KEPT is not mentioned and must be inherited, and ADDED exists in the
    // child alone.
    options.environment = {{"ORVANE_TEST_REMOVED", std::nullopt},
                           {"ORVANE_TEST_REPLACED", "child"},
                           {"ORVANE_TEST_ADDED", "child"}};
    // ${NAME-unset} without a colon gives "unset" only for a variable that does not exist, so an
    // empty one would show up as empty. The output path is $1, because the "sh" passed before it
    // becomes $0.
    const char* script =
        "printf '%s|%s|%s|%s' \"${ORVANE_TEST_KEPT-unset}\" \"${ORVANE_TEST_REMOVED-unset}\" "
        "\"${ORVANE_TEST_REPLACED-unset}\" \"${ORVANE_TEST_ADDED-unset}\" > \"$1\"";
    const auto r = process::Run("/bin/sh", {"-c", script, "sh", out}, process::Wait::ForExit, options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "parent|unset|child|child");

    // The same through the start that does not wait.
    const std::string out2 = std::string(folder) + "/env2.txt";
    const auto s = process::StartAndWaitStarted("/bin/sh", {"-c", script, "sh", out2}, 1000, options);
    ASSERT_TRUE(s.started);
    std::string text2;
    // The child may still be running, so its file is read again every 10 ms, at most 500 times,
    // which is about five seconds.
    for (int i = 0; i < 500 && text2.size() < 20; ++i) {
        ::usleep(10000);
        std::ifstream in2(out2);
        std::stringstream t;
        t << in2.rdbuf();
        text2 = t.str();
    }
    EXPECT_EQ(text2, "parent|unset|child|child");

    // Both children have been started by now, and the changes must not have leaked into this
    // process.
    EXPECT_STREQ(std::getenv("ORVANE_TEST_KEPT"), "parent");
    EXPECT_STREQ(std::getenv("ORVANE_TEST_REMOVED"), "parent");
    EXPECT_STREQ(std::getenv("ORVANE_TEST_REPLACED"), "parent");
    EXPECT_EQ(std::getenv("ORVANE_TEST_ADDED"), nullptr);
    ::unsetenv("ORVANE_TEST_KEPT");
    ::unsetenv("ORVANE_TEST_REMOVED");
    ::unsetenv("ORVANE_TEST_REPLACED");
    // The files go first, because rmdir removes only an empty folder.
    std::remove(out.c_str());
    std::remove(out2.c_str());
    ::rmdir(folder);
}

TEST(ProcessEnvironment, AChildsOutputCanBeDiscarded) {
    char file[] = "/tmp/orvane-process-out-XXXXXX";
    const int capture = ::mkstemp(file);
    ASSERT_GE(capture, 0);
    // Our standard output goes to the file while the children run.
    std::fflush(stdout);
    // stdout was flushed first, since text still in its buffer would otherwise end up in the
    // capture file. This copy of descriptor 1 is the way back to the real output.
    const int saved = ::dup(1);
    ::dup2(capture, 1);
    process::StartOptions quiet;
    quiet.discardOutput = true;
    const auto discarded = process::Run("/bin/sh", {"-c", "echo discarded"}, process::Wait::ForExit, quiet);
    // The second child has no such option and shows that the capture works, so the missing
    // "discarded" line is due to discardOutput.
    const auto shown = process::Run("/bin/sh", {"-c", "echo shown"}, process::Wait::ForExit);
    ::dup2(saved, 1);
    ::close(saved);
    // Checked only after descriptor 1 is restored, so that a failure message reaches the real
    // output and not the file.
    EXPECT_EQ(discarded.exitCode, 0);
    EXPECT_EQ(shown.exitCode, 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "shown\n");
    ::close(capture);
    ::unlink(file);
}

} // namespace
} // namespace orvane
