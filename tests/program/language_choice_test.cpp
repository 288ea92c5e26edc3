// The program's language, as a user chooses it: by the locale of the session or by
// "/lang", seen in the text of its fatal image-folder error.
#include "config/format_text.h"
#include "config/language.h"
#include "platform/profile.h"
#include "program/program_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct Choice {
    const char* lang;              // LANG of the session
    std::vector<std::string> args; // switches before the image folder
    const char* section;
};

class LanguageChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(LanguageChoice, TheProgramSpeaksTheChosenLanguage) {
    testing::TempDir dir;
    // Neither the requested folder nor the documents folder can exist: both lie under a file.
    testing::WriteFileBytes(dir.path() / "blocker", "a file");
    const std::filesystem::path docs = dir.path() / "blocker" / "docs";
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"/image_path", (dir.path() / "blocker" / "img").string()});
    const auto result =
        testing::RunInWorld(dir.path(), testing::OrvaneProgram(), args,
                            {{"LANG", GetParam().lang}, {"XDG_DOCUMENTS_DIR", docs.string()}});
    EXPECT_EQ(result.exitCode, 1) << result.err;

    const auto file = std::filesystem::path(ORVANE_BIN_DIR) / "Orvane.TXT";
    const auto text = [&](const char* section) {
        return FormatText(UnescapeLanguageText(profile::ReadString(file, section, "811").value_or("")),
                          {(docs / "Orvane").string()});
    };
    const std::string expected = text(GetParam().section);
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n---\n" << result.err;
    if (std::string(GetParam().section) != "409") {
        EXPECT_EQ(result.err.find(text("409")), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LanguageChoice,
    ::testing::Values(Choice{"de_DE.UTF-8", {}, "407"}, Choice{"de_AT.UTF-8", {}, "407"},
                      Choice{"es_ES.UTF-8", {}, "40A"}, Choice{"es_MX.UTF-8", {}, "40A"},
                      Choice{"it_IT.UTF-8", {}, "410"}, Choice{"pt_BR.UTF-8", {}, "416"},
                      Choice{"pt_PT.UTF-8", {}, "416"}, Choice{"C", {"/lang", "407"}, "407"},
                      Choice{"C", {"/lang", "40A"}, "40A"}, Choice{"C", {"/lang", "410"}, "410"},
                      Choice{"C", {"/lang", "416"}, "416"}, Choice{"de_DE.UTF-8", {"/lang", "409"}, "409"},
                      Choice{"fr_FR.UTF-8", {"/lang", "416"}, "416"}),
    [](const ::testing::TestParamInfo<Choice>& info) {
        std::string name = std::string(info.param.lang).substr(0, std::string(info.param.lang).find('.'));
        if (!info.param.args.empty()) name += "_lang" + info.param.args.back();
        return name;
    });

} // namespace
} // namespace orvane
