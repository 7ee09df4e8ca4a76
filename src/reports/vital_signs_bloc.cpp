#include "vital_signs_bloc.h"

#include "background_task.h"
#include "pdf_file_path.h"
#include "report_fonts.h"
#include "vital_signs_report.h"

#include "core/date_time_utils.h"

namespace pulsa {

VitalSignsBloc::VitalSignsBloc() = default;

VitalSignsBloc::~VitalSignsBloc()
{
    dispose();
}

Future<PdfDocument> VitalSignsBloc::generatePdf(const Patient& patient, std::vector<VitalSigns> records,
                                                const AlarmSetting& alarmSetting)
{
    try {
        // The font database is filled here, on the UI thread; the report thread only uses it.
        ReportFonts::ensureLoaded();
    } catch (const PulsaException& e) {
        return makeFailedFuture<PdfDocument>(e.error());
    }
    return runInBackground([patient, records = std::move(records), alarmSetting]() mutable {
        return VitalSignsReport::build(patient, std::move(records), alarmSetting);
    });
}

QString VitalSignsBloc::buildFileName(const Patient& patient)
{
    return QString::fromStdString(patient.patientName + "_" + DateTimeUtils::toBasicFormat(DateTime::now()) + ".pdf");
}

Future<QString> VitalSignsBloc::saveVitalSignsPdf(Patient patient, std::vector<VitalSigns> records, QString folder)
{
    // Only locals after the first suspension: the save may outlive this object.
    auto busy = m_reportBusyStream;
    busy->add(true);
    try {
        Future<PdfDocument> generated = generatePdf(patient, std::move(records), patient.alarmSetting);
        const PdfDocument document = co_await generated;
        Future<QString> saved = savePdf(document, buildFileName(patient), folder);
        const QString path = co_await saved;
        busy->add(false);
        co_return path;
    } catch (...) {
        // A failed save must not leave the report shown as busy.
        busy->add(false);
        throw;
    }
}

void VitalSignsBloc::dispose()
{
    m_reportBusyStream->close();
}

}  // namespace pulsa
