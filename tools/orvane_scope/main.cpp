// OrvaneScope: the live oscilloscope of the sensor's photodiode for service engineers.
// It opens the oscilloscope link of a number, starts "Orvane /oscillo <number>" beside
// it (or waits for one), and plots the samples as they arrive; Stop ends the stream and
// the acquisition program, Save as CSV keeps the samples.
//
//   OrvaneScope [<number>] [--wait] [--program <path>] [-- <arguments of Orvane>...]
//
// For example "OrvaneScope -- /simulator" against the simulated sensor. The
// file-writing client orvane_oscillo_client stays beside it for scripts.
#include "scope_window.h"

#include <QApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaneScope"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::cout << orvane::scope::ScopeUsage().toStdString();
        return 0;
    }
    QString error;
    const auto options = orvane::scope::ParseScopeArguments(arguments, std::uint64_t(::getpid()), &error);
    if (!options) {
        std::cerr << "OrvaneScope: " << error.toStdString() << "\n"
                  << orvane::scope::ScopeUsage().toStdString();
        return 2;
    }
    orvane::scope::ScopeWindow window(*options);
    if (!window.Start()) {
        std::cerr << "OrvaneScope: " << window.StatusText().toStdString() << std::endl;
        return 1;
    }
    window.resize(900, 420);
    window.show();
    return QApplication::exec();
}
