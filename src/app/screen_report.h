#pragma once
// What the station's screen shows now, as JSON lines: the selection and the panel, every tile in grid
// order with its patient, server, the rates as displayed and where it and its alarm corner lie on the
// screen, the connect cell (with what it says of servers not connected), each remembered server's
// link state, an open menu's entries and a notice on show. The station writes it on
// standard output on SIGUSR1, so a service technician or an outside check (the ward trial) can read
// the screen without reading pixels.

#include <QByteArray>

#include <vector>

namespace pulsa {

class MyApp;

std::vector<QByteArray> screenReport(const MyApp& app);

}  // namespace pulsa
