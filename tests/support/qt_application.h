#pragma once
// One Qt application object (QGuiApplication or QApplication) for a whole test
// program, made on the offscreen platform unless QT_QPA_PLATFORM says otherwise:
//   [[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
//       new orvane::testing::QtApplicationEnvironment<QGuiApplication>("imaging_tests"));
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace orvane::testing {

template <class Application> class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(std::string programName) : name_(std::move(programName)) {}

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        argv_[0] = name_.data();
        app_ = std::make_unique<Application>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // Qt keeps references to the argument count and vector: they live as long as this.
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<Application> app_;
};

} // namespace orvane::testing
