#include "ecg_report.h"

#include "background_task.h"
#include "pdf_canvas.h"
#include "report_fonts.h"
#include "vital_signs_report.h"

#include "core/date_time_utils.h"
#include "core/ecg_rows.h"
#include "core/pulsa_strings.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

namespace pulsa {

EcgReportInput EcgReportInput::of(EcgRecord record, std::vector<std::vector<int>> rows, const PulsaStrings& strings)
{
    EcgReportInput input;
    input.averageHrText = strings.buildAverageHr(record.averageHr);
    input.secondUnit = strings.secondUnit();
    input.record = std::move(record);
    input.rows = std::move(rows);
    return input;
}

namespace {

QString journalTime(std::int64_t utc)
{
    const DateTime t(utc, false);
    QString text = QString::fromStdString(DateTimeUtils::toBasicFormat(t));
    const int millis = t.fields().microsecond / 1000;
    if (millis != 0)
        text += QStringLiteral(".%1").arg(millis, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace

EcgReportInput EcgReportInput::ofJournal(EcgRecord record, std::vector<std::vector<int>> rows, std::int64_t fromUtc,
                                         std::int64_t toUtc, const PulsaStrings& strings)
{
    EcgReportInput input = of(std::move(record), std::move(rows), strings);
    input.titleLine = strings.buildJournalSpan(journalTime(fromUtc), journalTime(toUtc));
    return input;
}

namespace EcgReport {

namespace {

const QColor kDetailGrey(97, 97, 97);
const QColor kLightGrey(189, 189, 189);
const QColor kGridGrey(224, 224, 224);
const QColor kHeartRed(255, 111, 97);
const QColor kTraceGreen(27, 94, 32);

constexpr double kNameSize = 12;
constexpr double kDetailSize = 10;
constexpr double kSmallSize = 8;
constexpr double kPictureSize = 32;
constexpr double kPictureGap = 4;
// The title line's top edge in the header band.
constexpr double kTitleTop = 12;
// The species picture is embedded at four pixels per point: sharp when printed.
constexpr int kPicturePixels = 128;

// Strip geometry in centimetres from the strip's bottom-left corner, y upwards.
constexpr double kGridBottom = 1;
constexpr double kGridTop = 4;
constexpr double kGridWidth = 25;
constexpr double kZeroLine = 2;
constexpr double kTickBottom = 0.6;
constexpr double kSecondsPerStrip = 10;
constexpr double kCmPerSecond = 2.5;

QImage speciesPicture(Species species)
{
    const QString path = species == Species::canine ? QStringLiteral(":/pulsa_reports/pictures/dog_license.svg")
                                                    : QStringLiteral(":/pulsa_reports/pictures/cat_license.svg");
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        throw PulsaException(Error::notFound("the species picture of the ECG report is missing"));
    QImage image(kPicturePixels, kPicturePixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QSizeF size = renderer.defaultSize();
    size.scale(kPicturePixels, kPicturePixels, Qt::KeepAspectRatio);
    renderer.render(&p,
                    QRectF(QPointF((kPicturePixels - size.width()) / 2, (kPicturePixels - size.height()) / 2), size));
    return image;
}

// Text drawn with its baseline at a point, in points.
void drawAtBaseline(QPainter& p, const QFont& font, const QColor& color, QPointF baseline, const QString& text)
{
    p.setFont(font);
    p.setPen(color);
    p.drawText(PdfCanvas::pt(baseline), text);
}

void header(PdfCanvas& canvas, const EcgReportInput& input)
{
    QPainter& p = canvas.painter();
    const QFont nameFont = ReportFonts::korean(kNameSize);
    const QFont detailFont = ReportFonts::korean(kDetailSize);
    const QFontMetricsF name(nameFont, p.device());
    const QFontMetricsF detail(detailFont, p.device());
    const double toPt = 72.0 / PdfCanvas::kDpi;
    const double bottom = kHeaderHeight;
    const double left = kSideMargin;
    const double right = kSideMargin + kContentWidth;
    const EcgRecord& record = input.record;
    const std::optional<Patient>& patient = record.patient;

    // Patient block: the picture, then the name above the detail line, the block's bottom on the band's.
    const std::optional<Species> species = patient ? patient->species : std::nullopt;
    const double columnHeight = (name.height() + detail.height()) * toPt;
    const double blockBottom = bottom;
    if (species) {
        const QRectF box(left, blockBottom - kPictureSize, kPictureSize, kPictureSize);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(PdfCanvas::pt(box), speciesPicture(*species));
    }
    const double textLeft = left + kPictureSize + kPictureGap;
    const double nameBaseline = blockBottom - columnHeight + name.ascent() * toPt;
    drawAtBaseline(p, nameFont, Qt::black, QPointF(textLeft, nameBaseline),
                   QString::fromStdString(patient ? patient->patientName : std::string()));

    const double detailBaseline = blockBottom - detail.descent() * toPt;
    double x = textLeft;
    auto detailText = [&](const QString& text, const QColor& color) {
        drawAtBaseline(p, detailFont, color, QPointF(x, detailBaseline), text);
        x += detail.horizontalAdvance(text) * toPt;
    };
    detailText(VitalSignsReport::speciesWord(species), kDetailGrey);
    detailText(QStringLiteral(","), kDetailGrey);
    detailText(QStringLiteral(" \u2665 "), kHeartRed);
    detailText(input.averageHrText, kDetailGrey);

    // Record line at the right, on the same bottom.
    const QString recordLine = QString::fromStdString(DateTimeUtils::toBasicFormat(record.startDate)) +
                               QStringLiteral(", 25mm/s, 10mm/mV, ") + QString::number(drawnSampleRate(record)) +
                               QStringLiteral("Hz");
    const double width = detail.horizontalAdvance(recordLine) * toPt;
    drawAtBaseline(p, detailFont, kDetailGrey, QPointF(right - width, detailBaseline), recordLine);

    if (!input.titleLine.isEmpty())
        drawAtBaseline(p, detailFont, kDetailGrey, QPointF(left, detail.ascent() * toPt + kTitleTop), input.titleLine);

    // Divider, centred in its band.
    const double dividerY = kHeaderHeight + kDividerBand / 2;
    canvas.drawLine(QPointF(left, dividerY), QPointF(right, dividerY), 0.5, kLightGrey);
}

// A pen whose width is given in points while the painter works in centimetres.
QPen stripPen(const QColor& color, double widthPt)
{
    QPen pen(color, widthPt / kPointsPerCm);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void strip(PdfCanvas& canvas, const EcgReportInput& input, int k)
{
    QPainter& p = canvas.painter();
    const double stripBottom = stripTop(k) + kStripHeight;
    p.save();
    // Centimetres from the strip's bottom-left corner, y upwards, straight to device units.
    QTransform cm;
    cm.translate(PdfCanvas::pt(kSideMargin), PdfCanvas::pt(stripBottom));
    cm.scale(PdfCanvas::pt(kPointsPerCm), -PdfCanvas::pt(kPointsPerCm));
    p.setTransform(cm);
    p.setBrush(Qt::NoBrush);

    QPainterPath minor;
    for (int i = 0; i < 250; ++i) {
        if (i % 5 == 0)
            continue;
        minor.moveTo(0.1 * i, kGridBottom);
        minor.lineTo(0.1 * i, kGridTop);
    }
    for (int i = 0; i < 30; ++i) {
        if (i % 5 == 0)
            continue;
        minor.moveTo(0, kGridBottom + 0.1 * i);
        minor.lineTo(kGridWidth, kGridBottom + 0.1 * i);
    }
    p.setPen(stripPen(kGridGrey, 0.4));
    p.drawPath(minor);

    QPainterPath major;
    for (int i = 0; i <= 50; ++i) {
        major.moveTo(0.5 * i, kGridTop);
        major.lineTo(0.5 * i, i % 5 == 0 ? kTickBottom : kGridBottom);
    }
    for (int i = 0; i <= 5; ++i) {
        major.moveTo(0, kGridBottom + 0.5 * i);
        major.lineTo(kGridWidth, kGridBottom + 0.5 * i);
    }
    major.addRect(QRectF(0, kGridBottom, kGridWidth, kGridTop - kGridBottom));
    p.setPen(stripPen(kLightGrey, 0.4));
    p.drawPath(major);

    const QPointF pulse[] = {{0.4, 2}, {0.5, 2}, {0.5, 3}, {1.0, 3}, {1.0, 2}, {1.1, 2}};
    QPen pulsePen = stripPen(Qt::black, 1);
    pulsePen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pulsePen);
    p.drawPolyline(pulse, 6);

    if (k < int(input.rows.size())) {
        const std::vector<int>& row = input.rows[k];
        const int rate = drawnSampleRate(input.record);
        const std::size_t count = std::min(row.size(), std::size_t(kSecondsPerStrip * rate));
        p.setClipRect(QRectF(0, kGridBottom, kGridWidth, kGridTop - kGridBottom));
        QPen tracePen = stripPen(kTraceGreen, 1);
        tracePen.setCapStyle(Qt::RoundCap);
        tracePen.setJoinStyle(Qt::RoundJoin);
        p.setPen(tracePen);
        // A gap in the samples interrupts the trace: a flat line there would read as asystole.
        QPolygonF trace;
        trace.reserve(int(count));
        for (std::size_t j = 0; j <= count; ++j) {
            if (j == count || row[j] == kEcgNoSample) {
                p.drawPolyline(trace);
                trace.clear();
                continue;
            }
            trace.append(QPointF(double(j) / rate * kCmPerSecond, kZeroLine + row[j] / 1000.0));
        }
    }
    p.restore();

    // Seconds labels, in points: each one starts at its tick, its glyphs' bottom level with the
    // tick's lower end.
    const QFont small = ReportFonts::korean(kSmallSize);
    const QFontMetricsF metrics(small, p.device());
    const double toPt = 72.0 / PdfCanvas::kDpi;
    const double labelBottom = stripBottom - kTickBottom * kPointsPerCm;
    for (int n = 0; n < 10; ++n) {
        const QString label = QStringLiteral("  ") + QString::number(n + 1) + input.secondUnit;
        const double glyphBottom = metrics.tightBoundingRect(label).bottom() * toPt;
        drawAtBaseline(p, small, kLightGrey,
                       QPointF(kSideMargin + n * kCmPerSecond * kPointsPerCm, labelBottom - glyphBottom), label);
    }
}

}  // namespace

int drawnSampleRate(const EcgRecord& record)
{
    return record.sampleRate > 0 ? record.sampleRate : 128;
}

QString fileName(const EcgRecord& record)
{
    const std::string name = record.patient ? record.patient->patientName : std::string();
    return QString::fromStdString(name + "_" + DateTimeUtils::toBasicFormat(record.startDate) + "_ECG.pdf");
}

PdfDocument build(const EcgReportInput& input)
{
    PdfCanvas canvas(QPageSize::A4, QPageLayout::Landscape);
    canvas.painter().setRenderHint(QPainter::Antialiasing);
    header(canvas, input);
    for (int k = 0; k < kStrips; ++k)
        strip(canvas, input, k);
    return canvas.finish();
}

Future<PdfDocument> generate(EcgReportInput input)
{
    try {
        // The font database is filled here, on the UI thread; the report thread only uses it.
        ReportFonts::ensureLoaded();
    } catch (const PulsaException& e) {
        return makeFailedFuture<PdfDocument>(e.error());
    }
    return runInBackground([input = std::move(input)] { return build(input); });
}

}  // namespace EcgReport

}  // namespace pulsa
