#pragma once
// Screen-size tests of the views: the logical size of the window a view is shown in.

#include <QSize>

class QWidget;

namespace pulsa {

// True when the logical height exceeds 400 (strictly).
bool isTallScreen(const QSize& logicalSize);
bool isTallScreen(const QWidget* view);
// True when the logical width exceeds 480 (strictly).
bool isWideScreen(const QSize& logicalSize);
bool isWideScreen(const QWidget* view);

}  // namespace pulsa
