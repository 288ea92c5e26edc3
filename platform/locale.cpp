/*
 * Turns a POSIX locale name into a Windows language identifier by lookup in two constant tables. A
 * name is first cut down to language and territory and brought to the case the tables use; the
 * exact pair is tried, then the language alone, then English (United States). The environment
 * reader picks one variable and passes it through the same mapping. Nothing is cached, so a
 * changed environment shows at the next call.
 */
#include "platform/locale.h"

#include <array>
#include <cstdlib>
#include <string>

namespace orvane::locale {
namespace {

struct Entry {
    std::string_view name; // "ll" or "ll_CC"
    std::uint16_t id;
};

// Languages without territory give the identifier Windows treats as the language's default.
constexpr std::array kLanguages{
    Entry{"ar", 0x0401}, Entry{"bg", 0x0402}, Entry{"ca", 0x0403}, Entry{"zh", 0x0804}, Entry{"cs", 0x0405},
    Entry{"da", 0x0406}, Entry{"de", 0x0407}, Entry{"el", 0x0408}, Entry{"en", 0x0409}, Entry{"es", 0x0C0A},
    Entry{"fi", 0x040B}, Entry{"fr", 0x040C}, Entry{"he", 0x040D}, Entry{"hu", 0x040E}, Entry{"is", 0x040F},
    Entry{"it", 0x0410}, Entry{"ja", 0x0411}, Entry{"ko", 0x0412}, Entry{"nl", 0x0413}, Entry{"nb", 0x0414},
    Entry{"no", 0x0414}, Entry{"pl", 0x0415}, Entry{"pt", 0x0416}, Entry{"ro", 0x0418}, Entry{"ru", 0x0419},
    Entry{"hr", 0x041A}, Entry{"sk", 0x041B}, Entry{"sq", 0x041C}, Entry{"sv", 0x041D}, Entry{"th", 0x041E},
    Entry{"tr", 0x041F}, Entry{"ur", 0x0420}, Entry{"id", 0x0421}, Entry{"uk", 0x0422}, Entry{"be", 0x0423},
    Entry{"sl", 0x0424}, Entry{"et", 0x0425}, Entry{"lv", 0x0426}, Entry{"lt", 0x0427}, Entry{"fa", 0x0429},
    Entry{"vi", 0x042A}, Entry{"hy", 0x042B}, Entry{"eu", 0x042D}, Entry{"mk", 0x042F}, Entry{"af", 0x0436},
    Entry{"ka", 0x0437}, Entry{"hi", 0x0439}, Entry{"ms", 0x043E}, Entry{"kk", 0x043F}, Entry{"sw", 0x0441},
    Entry{"bn", 0x0445}, Entry{"ta", 0x0449}, Entry{"gl", 0x0456}, Entry{"sr", 0x281A}, Entry{"nn", 0x0814},
};

// Searched before the language table. A language listed only here has no fallback: bs_BA gives
// 0x141A, while plain "bs" ends at kDefault.
constexpr std::array kTerritories{
    Entry{"ar_SA", 0x0401}, Entry{"ar_IQ", 0x0801}, Entry{"ar_EG", 0x0C01}, Entry{"ar_MA", 0x1801},
    Entry{"ar_AE", 0x3801}, Entry{"zh_TW", 0x0404}, Entry{"zh_CN", 0x0804}, Entry{"zh_HK", 0x0C04},
    Entry{"zh_SG", 0x1004}, Entry{"zh_MO", 0x1404}, Entry{"de_DE", 0x0407}, Entry{"de_CH", 0x0807},
    Entry{"de_AT", 0x0C07}, Entry{"de_LU", 0x1007}, Entry{"de_LI", 0x1407}, Entry{"en_US", 0x0409},
    Entry{"en_GB", 0x0809}, Entry{"en_AU", 0x0C09}, Entry{"en_CA", 0x1009}, Entry{"en_NZ", 0x1409},
    Entry{"en_IE", 0x1809}, Entry{"en_ZA", 0x1C09}, Entry{"en_IN", 0x4009}, Entry{"en_SG", 0x4809},
    Entry{"es_ES", 0x0C0A}, Entry{"es_MX", 0x080A}, Entry{"es_AR", 0x2C0A}, Entry{"es_CO", 0x240A},
    Entry{"es_CL", 0x340A}, Entry{"es_PE", 0x280A}, Entry{"es_VE", 0x200A}, Entry{"es_US", 0x540A},
    Entry{"fr_FR", 0x040C}, Entry{"fr_BE", 0x080C}, Entry{"fr_CA", 0x0C0C}, Entry{"fr_CH", 0x100C},
    Entry{"fr_LU", 0x140C}, Entry{"fr_MC", 0x180C}, Entry{"it_IT", 0x0410}, Entry{"it_CH", 0x0810},
    Entry{"nl_NL", 0x0413}, Entry{"nl_BE", 0x0813}, Entry{"nb_NO", 0x0414}, Entry{"nn_NO", 0x0814},
    Entry{"pt_BR", 0x0416}, Entry{"pt_PT", 0x0816}, Entry{"sv_SE", 0x041D}, Entry{"sv_FI", 0x081D},
    Entry{"ro_MD", 0x0818}, Entry{"ru_MD", 0x0819}, Entry{"ms_BN", 0x083E}, Entry{"sr_RS", 0x281A},
    Entry{"sr_ME", 0x301A}, Entry{"hr_BA", 0x101A}, Entry{"bs_BA", 0x141A}, Entry{"ko_KR", 0x0412},
    Entry{"ja_JP", 0x0411},
};

constexpr std::uint16_t kDefault = 0x0409;

// Compares exactly, case included, so callers must pass "ll" or "ll_CC" already normalised. The
// returned pointer refers to the constant table and stays valid; nullptr means no match.
template <std::size_t N> const Entry* Find(const std::array<Entry, N>& table, std::string_view name) {
    for (const Entry& e : table) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

} // namespace

std::uint16_t LanguageIdFromName(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]; "-" is accepted for "_".
    const std::size_t cut = localeName.find_first_of(".@");
    // Without a codeset or modifier `cut` is npos and the whole name is kept. The modifier has no
    // influence: sr_RS@latin maps like sr_RS.
    const std::string_view base = localeName.substr(0, cut);
    // Only the first separator splits: zh-Hans-CN becomes language "zh" and territory "HANS-CN",
    // which matches no pair, so the result is the 0x0804 of "zh".
    const std::size_t sep = base.find_first_of("_-");
    std::string language(base.substr(0, sep));
    // Plain ASCII arithmetic, so the result does not depend on the C locale in force. Together
    // with the upper-casing of the territory, "DE-at" becomes "de_AT" and gives 0x0C07.
    for (char& c : language) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    // Catches "C.UTF-8" too, since the codeset is already gone, and names with nothing before the
    // separator, such as "_DE".
    if (language.empty() || language == "c" || language == "posix") return kDefault;
    if (sep != std::string_view::npos) {
        std::string territory(base.substr(sep + 1));
        for (char& c : territory) c = static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        if (const Entry* e = Find(kTerritories, language + "_" + territory)) return e->id;
    }
    if (const Entry* e = Find(kLanguages, language)) return e->id;
    return kDefault;
}

std::uint16_t UserLanguageId() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides even when its name is unknown: with LC_ALL=C and
        // LANG=de_DE the answer is 0x0409, and LANG is not looked at.
        if (value != nullptr && *value != '\0') return LanguageIdFromName(value);
    }
    return kDefault;
}

} // namespace orvane::locale
