// pulsa-report: writes the station's reports from a terminal and prints JSON lines. Errors are one
// line on standard error with exit status 1 (nothing written); usage errors exit with 2.
#include "report_commands.h"

#include "client/grpc_bridge.h"
#include "command_table.h"
#include "core/qt_scheduler.h"
#include "line_output.h"

#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

namespace {

void printUsage(std::ostream& out)
{
    pulsa::tools::printCommandUsage(out, "pulsa-report", pulsa::report::commands(),
                                    "Texts follow the locale (LANG, LC_ALL); --lang overrides it.\n"
                                    "Exit status 0 when done, 1 on a failure (one line on standard error, no "
                                    "file written),\n"
                                    "2 for a usage error.\n");
}

int usageError(const std::string& message)
{
    std::cerr << "pulsa-report: " << message << "\n";
    printUsage(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace pulsa;
    // Reports are painted, never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tools::installQuietMessages("pulsa-report");
    GrpcLibraryScope grpcLibrary;  // outlives the scheduler and whatever its queue still holds
    QGuiApplication app(argc, argv);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(std::cout);
        return 0;
    }
    const report::Command* command = tools::findByName(report::commands(), args[0]);
    if (!command)
        return usageError("unknown command " + args[0]);

    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    int status = 0;
    {
        Future<void> done;
        try {
            done = command->run(std::vector<std::string>(args.begin() + 1, args.end()), tools::writeLine);
        } catch (const report::UsageError& e) {
            return usageError(e.what());
        }
        done.then([&app] { app.quit(); },
                  [&app, &status](const Error& error) {
                      std::cerr << "pulsa-report: " << error.message << "\n";
                      status = 1;
                      app.quit();
                  });
        app.exec();
    }
    // The session's calls are cancelled; give them a moment to end before the library goes away,
    // and let the work the session abandoned unwind.
    waitForGrpcCallsToEnd(std::chrono::seconds(2));
    runLeftoverPostedWork();
    return status;
}
