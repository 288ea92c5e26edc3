/*
 * Resets the record's visit to blank identifiers and zero images.
 */
#include "config/visit_identity.h"

#include "config/parameters.h"

namespace orvane {

void StartNewVisit(CMAParameters& record) {
    record.Visit = VisitIdentity{};
}

} // namespace orvane
