// A widget application for the whole test program, on the offscreen platform.
#include "support/qt_application.h"

#include <QApplication>

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new orvane::testing::QtApplicationEnvironment<QApplication>("orvane_scope_tests"));

} // namespace
