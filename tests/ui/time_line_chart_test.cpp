// The time axis of the vital-signs charts reads naturally in each language.
#include "ui/time_line_chart.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QLocale>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(TimeLineChartTest, TimeAxisLabelsFollowTheLanguage)
{
    const QLocale previous;
    const QDateTime night(QDate(2024, 12, 16), QTime(1, 0));
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 30));
    const struct {
        QLocale locale;
        const char* night;
        const char* afternoon;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 16 1AM", "Mar 5 2PM"},
        // Labels are rich text: the date above the hour.
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "12월 16일<br>오전 1시", "3월 5일<br>오후 2시"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        TimeLineChart chart;
        const QString format = chart.timeAxis()->format();
        EXPECT_EQ(c.locale.toString(night, format).toStdString(), c.night);
        EXPECT_EQ(c.locale.toString(afternoon, format).toStdString(), c.afternoon);
    }
    QLocale::setDefault(previous);
}
