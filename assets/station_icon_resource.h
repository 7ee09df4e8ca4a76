#pragma once
// Where the station's icon lives among the program's Qt resources (the window icon; the desktop's
// menu uses the installed copies of the same picture).

namespace pulsa {

// ":/assets/central-pulsa.svg"
const char* stationIconResourcePath();

}  // namespace pulsa
