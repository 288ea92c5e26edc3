/*
 * Routes exit codes into exitCodes; the handler captures this, so restore it before destruction.
 */
#include "app_fixture.h"

#include "config/folders.h"

namespace orvane::testing {

void AppTest::SetExitHandlerForTest() {
    SetExitHandler([this](int code) { exitCodes.push_back(code); });
}

void AppTest::RestoreExitHandler() {
    SetExitHandler({});
}

} // namespace orvane::testing
