#include "config/parameters.h"

#include "config/language.h"
#include "platform/locale.h"

#include <memory>

namespace orvane {
namespace {

std::unique_ptr<CMAParameters> g_owned;
CMAParameters* g_current = nullptr;

} // namespace

CMAParameters::CMAParameters() : CMAParameters(locale::UserLanguageId()) {}

CMAParameters::CMAParameters(std::uint32_t localeId) : LanguageSection(LanguageSectionFor(localeId)) {}

CMAParameters::~CMAParameters() {
    if (g_current == this) g_current = nullptr;
}

CMAParameters* GetParameters() {
    return g_current;
}

void SetParameters(CMAParameters* record) {
    g_current = record;
}

CMAParameters& CreateParameters() {
    auto fresh = std::make_unique<CMAParameters>();
    g_current = fresh.get();
    g_owned = std::move(fresh);
    return *g_current;
}

void DestroyParameters() {
    if (g_owned && g_current == g_owned.get()) g_current = nullptr;
    g_owned.reset();
}

CMAParameters& Parameters() {
    if (g_current != nullptr) return *g_current;
    return CreateParameters();
}

} // namespace orvane
