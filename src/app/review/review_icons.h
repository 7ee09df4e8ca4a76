#pragma once
// The review pages' two glyphs, drawn like the station's others on a 24 × 24 grid: a clock with a
// backward arrow (a patient's journal) and a bell beside list lines (the ward's alarm history).

#include <QColor>
#include <QIcon>

namespace pulsa::ReviewIcons {

QIcon history(const QColor& color);
QIcon alarmList(const QColor& color);

}  // namespace pulsa::ReviewIcons
