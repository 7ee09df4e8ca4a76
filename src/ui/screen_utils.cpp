#include "screen_utils.h"

#include <QWidget>

namespace pulsa {

namespace {

QSize windowSize(const QWidget* view)
{
    if (!view)
        return {};
    return view->window()->size();
}

}  // namespace

bool isTallScreen(const QSize& logicalSize)
{
    return logicalSize.height() > 400;
}
bool isTallScreen(const QWidget* view)
{
    return isTallScreen(windowSize(view));
}
bool isWideScreen(const QSize& logicalSize)
{
    return logicalSize.width() > 480;
}
bool isWideScreen(const QWidget* view)
{
    return isWideScreen(windowSize(view));
}

}  // namespace pulsa
