/*
 * Tracks the parameter record in force through one pointer. A scope points it at its own record
 * and puts the earlier one back when it ends; Parameters() makes a record held by g_owned when
 * none is in force.
 */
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
    // Keeps GetParameters() from returning a dangling address once the record in force is
    // destroyed.
    if (g_current == this) g_current = nullptr;
}

ParametersScope::ParametersScope() : previous_(g_current) {
    g_current = &record_;
}

ParametersScope::ParametersScope(std::uint32_t localeId) : previous_(g_current), record_(localeId) {
    g_current = &record_;
}

ParametersScope::~ParametersScope() {
    // Scopes nest: the one made last ends first.
    if (g_current == &record_) g_current = previous_;
}

CMAParameters* GetParameters() {
    return g_current;
}

CMAParameters& Parameters() {
    if (g_current != nullptr) return *g_current;
    g_owned = std::make_unique<CMAParameters>();
    g_current = g_owned.get();
    return *g_current;
}

} // namespace orvane
