#include "station_icon_resource.h"

namespace pulsa {

const char* stationIconResourcePath()
{
    return ":/assets/central-pulsa.svg";
}

}  // namespace pulsa
