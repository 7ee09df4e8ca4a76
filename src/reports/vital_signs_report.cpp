#include "vital_signs_report.h"

#include "pdf_canvas.h"
#include "report_fonts.h"

#include "core/alarm_utils.h"
#include "core/date_time_utils.h"
#include "core/jsonify.h"
#include "core/vital_signs_dao.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace pulsa::VitalSignsReport {

namespace {

constexpr double kMargin = 2 * PdfCanvas::kPointsPerCm;
constexpr double kBodySize = 12;
constexpr double kTitleSize = 2 * kBodySize;
constexpr double kTableHeaderSize = 0.8 * kBodySize;
constexpr double kDividerBand = 16;
constexpr double kHeaderPadding = 4;
constexpr double kCellPadding = 2;
constexpr double kMarkSize = 12;
// The alarm mark is drawn from this many pixels, four per point: sharp when printed.
constexpr int kMarkPixels = 48;
const QColor kHeaderBlue(187, 222, 251);
const QColor kLineGrey(158, 158, 158);

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

QImage alarmMark()
{
    QSvgRenderer renderer(QStringLiteral(":/pulsa_reports/pictures/notification.svg"));
    if (!renderer.isValid())
        throw PulsaException(Error::notFound("the alarm mark picture of the report is missing"));
    QImage image(kMarkPixels, kMarkPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p);
    return image;
}

// The content box of every page and the fonts of the report, in points.
class Page {
public:
    Page(PdfCanvas& canvas)
        : c(canvas), left(kMargin), top(kMargin), width(canvas.pageSize().width() - 2 * kMargin),
          bottom(canvas.pageSize().height() - kMargin), body(ReportFonts::sans(kBodySize)),
          title(ReportFonts::sans(kTitleSize)), tableHeader(ReportFonts::sans(kTableHeaderSize, true)),
          name(ReportFonts::korean(kBodySize)), bodyLine(canvas.lineHeight(body)),
          rowHeight(bodyLine + 2 * kCellPadding), cellWidth(width / 3)
    {}

    PdfCanvas& c;
    const double left;
    const double top;
    const double width;
    const double bottom;
    const QFont body;
    const QFont title;
    const QFont tableHeader;
    const QFont name;
    const double bodyLine;
    const double rowHeight;
    const double cellWidth;
};

// One line of body text at y; returns the y below it.
double line(Page& page, double y, const QString& s)
{
    page.c.drawText(page.body, Qt::black, QPointF(page.left, y), s);
    return y + page.bodyLine;
}

double patientName(Page& page, double y, const std::string& patientName)
{
    const QString label = QStringLiteral("Patient Name: ");
    const double nameLine = page.c.lineHeight(page.name);
    const double height = std::max(page.bodyLine, nameLine);
    page.c.drawText(page.body, Qt::black, QPointF(page.left, y + (height - page.bodyLine) / 2), label);
    page.c.drawText(page.name, Qt::black,
                    QPointF(page.left + page.c.textWidth(page.body, label), y + (height - nameLine) / 2),
                    text(patientName));
    return y + height;
}

double charts(Page& page, double y, const QImage& hr, const QImage& rr)
{
    const double half = (page.width - kDividerBand) / 2;
    const double height = half * kChartHeight / kChartWidth;
    QPainter& p = page.c.painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PdfCanvas::pt(QRectF(page.left, y, half, height)), hr);
    p.drawImage(PdfCanvas::pt(QRectF(page.left + half + kDividerBand, y, half, height)), rr);
    const double x = page.left + half + kDividerBand / 2;
    page.c.drawLine(QPointF(x, y), QPointF(x, y + height), 1, Qt::black);
    return y + height;
}

double tableHeader(Page& page, double y)
{
    const double line = page.c.lineHeight(page.tableHeader);
    const double height = line + 2 * kHeaderPadding;
    QPainter& p = page.c.painter();
    const QString titles[] = {QStringLiteral("Record Date"), QStringLiteral("Heart Rate"),
                              QStringLiteral("Respiratory Rate")};
    for (int i = 0; i < 3; ++i) {
        const QRectF cell(page.left + i * page.cellWidth, y, page.cellWidth, height);
        p.fillRect(PdfCanvas::pt(cell), kHeaderBlue);
        p.setPen(QPen(Qt::black, PdfCanvas::pt(1)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(PdfCanvas::pt(cell));
        const double w = page.c.textWidth(page.tableHeader, titles[i]);
        page.c.drawText(page.tableHeader, Qt::black, QPointF(cell.left() + (cell.width() - w) / 2, y + kHeaderPadding),
                        titles[i]);
    }
    return y + height;
}

// Rows [from, to) of the sorted records from y down; grey lines at the sides of every cell, on top
// of the first row when asked and below the last.
double rows(Page& page, double y, const std::vector<VitalSigns>& records, std::size_t from, std::size_t to,
            bool topLine, const AlarmSetting& alarm, const QImage& mark)
{
    const double firstY = y;
    QPainter& p = page.c.painter();
    for (std::size_t i = from; i < to; ++i) {
        const VitalSigns& r = records[i];
        const QString cells[] = {text(DateTimeUtils::toBasicFormat(r.recordTime)),
                                 r.hr <= 0 ? QStringLiteral("--") : QString::number(r.hr), QString::number(r.rr)};
        const bool marked[] = {
            false,
            getAlarmType(AlarmParameter::hr, r.hr, alarm.hrLow, alarm.hrHigh).has_value(),
            getAlarmType(AlarmParameter::rr, r.rr, alarm.rrLow, alarm.rrHigh).has_value(),
        };
        for (int c = 0; c < 3; ++c) {
            const double x = page.left + c * page.cellWidth;
            const double w = page.c.textWidth(page.body, cells[c]);
            page.c.drawText(page.body, Qt::black, QPointF(x + (page.cellWidth - w) / 2, y + kCellPadding), cells[c]);
            if (marked[c]) {
                const QRectF box(x + page.cellWidth - kCellPadding - kMarkSize, y + (page.rowHeight - kMarkSize) / 2,
                                 kMarkSize, kMarkSize);
                p.drawImage(PdfCanvas::pt(box), mark);
            }
        }
        y += page.rowHeight;
    }
    if (to > from) {
        for (int c = 0; c <= 3; ++c) {
            const double x = page.left + c * page.cellWidth;
            page.c.drawLine(QPointF(x, firstY), QPointF(x, y), 1, kLineGrey);
        }
        if (topLine)
            page.c.drawLine(QPointF(page.left, firstY), QPointF(page.left + page.width, firstY), 1, kLineGrey);
        page.c.drawLine(QPointF(page.left, y), QPointF(page.left + page.width, y), 1, kLineGrey);
    }
    return y;
}

void pageIndicator(Page& page, int number, int count)
{
    const QString s = QString::number(number) + QLatin1Char('/') + QString::number(count);
    const double w = page.c.textWidth(page.body, s);
    page.c.drawText(page.body, kLineGrey, QPointF(page.left + (page.width - w) / 2, page.bottom - page.bodyLine), s);
}

}  // namespace

int pageCount(std::size_t records)
{
    if (records <= std::size_t(kFirstPageRows))
        return 1;
    return 1 + int((records - kFirstPageRows + kFurtherPageRows - 1) / kFurtherPageRows);
}

QString speciesWord(const std::optional<Species>& species)
{
    return species ? text(speciesToJson(*species)) : QStringLiteral("unknown");
}

QImage renderLineChart(const std::vector<int>& values, QColor color, const QString& title,
                       std::optional<LineChartRange> range)
{
    QImage image(kChartWidth, kChartHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    LineChartPainter(values, color, QColor::fromRgba(VitalSignsColors::highColor),
                     QColor::fromRgba(VitalSignsColors::lowColor), title, range)
        .paint(p, QSizeF(kChartWidth, kChartHeight));
    p.end();
    return image;
}

PdfDocument build(const Patient& patient, std::vector<VitalSigns> records, const AlarmSetting& alarm)
{
    if (records.empty())
        throw PulsaException(Error::invalidArgument("no vital signs to report"));
    std::stable_sort(records.begin(), records.end(), [](const VitalSigns& a, const VitalSigns& b) {
        return a.recordTime.microsSinceEpoch() / 1000 < b.recordTime.microsSinceEpoch() / 1000;
    });
    const int pages = pageCount(records.size());
    const std::size_t firstRows = std::min<std::size_t>(records.size(), kFirstPageRows);

    std::vector<int> hr;
    std::vector<int> rr;
    hr.reserve(records.size());
    rr.reserve(records.size());
    for (const auto& r : records) {
        if (r.hr >= 1)
            hr.push_back(r.hr);
        rr.push_back(r.rr);
    }
    const QImage hrChart =
        renderLineChart(hr, QColor::fromRgba(VitalSignsColors::hrColor), QStringLiteral("Heart Rate"),
                        LineChartRange{double(alarm.hrLow), double(alarm.hrHigh)});
    const QImage rrChart =
        renderLineChart(rr, QColor::fromRgba(VitalSignsColors::rrColor), QStringLiteral("Respiratory Rate"),
                        LineChartRange{double(alarm.rrLow), double(alarm.rrHigh)});
    const QImage mark = alarmMark();

    PdfCanvas canvas(QPageSize::A4, QPageLayout::Portrait);
    Page page(canvas);

    double y = page.top;
    const QString title = QStringLiteral("Vital Signs Chart");
    canvas.drawText(page.title, Qt::black,
                    QPointF(page.left + (page.width - canvas.textWidth(page.title, title)) / 2, y), title);
    y += canvas.lineHeight(page.title) + kDividerBand;
    y = patientName(page, y, patient.patientName);
    y = line(page, y, QStringLiteral("Species: ") + speciesWord(patient.species));
    y = line(page, y, QStringLiteral("Admission Date: ") + text(DateTimeUtils::toBasicFormat(patient.admissionDate)));
    y = line(page, y,
             QStringLiteral("Monitoring from ") + text(DateTimeUtils::toBasicFormat(records.front().recordTime)) +
                 QStringLiteral(" to ") + text(DateTimeUtils::toBasicFormat(records.back().recordTime)));
    y = line(page, y,
             QStringLiteral("Alarm Settings: HR %1~%2, RR %3~%4")
                 .arg(alarm.hrLow)
                 .arg(alarm.hrHigh)
                 .arg(alarm.rrLow)
                 .arg(alarm.rrHigh));
    y += kDividerBand;
    y = charts(page, y, hrChart, rrChart);
    y += kDividerBand;
    y = tableHeader(page, y);
    rows(page, y, records, 0, firstRows, false, alarm, mark);
    pageIndicator(page, 1, pages);

    for (int k = 2; k <= pages; ++k) {
        canvas.newPage();
        const std::size_t start = std::size_t(kFirstPageRows) + std::size_t(kFurtherPageRows) * (k - 2);
        const std::size_t end = std::min(start + kFurtherPageRows, records.size());
        rows(page, page.top, records, start, end, true, alarm, mark);
        pageIndicator(page, k, pages);
    }
    return canvas.finish();
}

}  // namespace pulsa::VitalSignsReport
