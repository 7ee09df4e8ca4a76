// pulsa-journal: reads a station's journal from a terminal and prints JSON lines. It opens the file
// read-only, so a station writing it is not disturbed. Errors are one line on standard error with
// exit status 1; usage errors exit with 2.
#include "journal_commands.h"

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
    pulsa::tools::printCommandUsage(
        out, "pulsa-journal", pulsa::journal_tool::commands(),
        "Times are local date-times (2024-03-07T03:12:00) unless they name a zone. FILE is the\n"
        "station's journal (journal/path; by default ~/.local/share/Pulsa/journal.sqlite).\n"
        "Exit status 0 when done, 1 on a failure (one line on standard error), 2 for a usage error.\n");
}

int usageError(const std::string& message)
{
    std::cerr << "pulsa-journal: " << message << "\n";
    printUsage(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace pulsa;
    // Reports are painted, never shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tools::installQuietMessages("pulsa-journal");
    QGuiApplication app(argc, argv);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("no command given");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(std::cout);
        return 0;
    }
    const journal_tool::Command* command = tools::findByName(journal_tool::commands(), args[0]);
    if (!command)
        return usageError("unknown command " + args[0]);

    QtScheduler scheduler;
    Scheduler::setInstance(&scheduler);
    int status = 0;
    Future<void> done;
    try {
        done = command->run(std::vector<std::string>(args.begin() + 1, args.end()), tools::writeLine);
    } catch (const tools::UsageError& e) {
        return usageError(e.what());
    } catch (const PulsaException& e) {
        std::cerr << "pulsa-journal: " << e.error().message << "\n";
        return 1;
    }
    bool finished = false;
    done.then(
        [&] {
            finished = true;
            app.quit();
        },
        [&](const Error& error) {
            std::cerr << "pulsa-journal: " << error.message << "\n";
            status = 1;
            finished = true;
            app.quit();
        });
    if (!finished)
        app.exec();
    return status;
}
