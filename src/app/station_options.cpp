#include "station_options.h"

namespace pulsa {

ParsedStationOptions parseStationArguments(const QStringList& arguments)
{
    ParsedStationOptions parsed;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--version")) {
            parsed.options.printVersion = true;
        } else if (argument == QLatin1String("--full-screen")) {
            parsed.options.fullScreen = true;
        } else {
            parsed.error =
                QStringLiteral("central-pulsa: unknown argument: %1\n%2").arg(argument, QLatin1String(kStationUsage));
            break;
        }
    }
    return parsed;
}

std::optional<bool> parseSettingsSwitch(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes") ||
        text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no") ||
        text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

}  // namespace pulsa
