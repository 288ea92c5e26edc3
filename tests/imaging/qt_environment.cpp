// A GUI application for the whole test program: fonts and painting need one.
#include "support/qt_application.h"

#include <QGuiApplication>

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new orvane::testing::QtApplicationEnvironment<QGuiApplication>("imaging_tests"));

} // namespace
