#pragma once
// What the sub-command tools share around their table of commands: finding a command by name, the
// usage text, and keeping Qt's own diagnostics off the terminal (one line per error is the promise).

#include <QString>
#include <QtGlobal>

#include <iostream>
#include <string>
#include <vector>

namespace pulsa::tools {

template <class Command>
const Command* findByName(const std::vector<Command>& commands, const std::string& name)
{
    for (const Command& c : commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

// "usage: PROGRAM COMMAND …", each command's usage and summary, then the tool's notes.
template <class Command>
void printCommandUsage(std::ostream& out, const std::string& program, const std::vector<Command>& commands,
                       const char* notes)
{
    out << "usage: " << program << " COMMAND ARGUMENTS\n";
    for (const Command& command : commands)
        out << "  " << program << " " << command.usage << "\n      " << command.summary << "\n";
    out << notes;
}

// Only critical messages reach standard error, as one "PROGRAM: message" line each.
inline void installQuietMessages(const char* program)
{
    static const char* s_program = program;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << s_program << ": " << message.toStdString() << "\n";
    });
}

}  // namespace pulsa::tools
