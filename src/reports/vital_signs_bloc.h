#pragma once
// The logic that turns one patient's vital-signs history into a PDF report and writes it into a
// folder: the document is built on the report thread from copies of the records, the bytes come
// back to the UI thread and are written through savePdf. Carried by the station's central state
// holder; pulsa-report uses it on its own.

#include "pdf_document.h"

#include "core/future.h"
#include "core/models.h"
#include "core/stream.h"

#include <QString>

#include <memory>
#include <vector>

namespace pulsa {

class VitalSignsBloc {
public:
    VitalSignsBloc();
    virtual ~VitalSignsBloc();
    VitalSignsBloc(const VitalSignsBloc&) = delete;
    VitalSignsBloc& operator=(const VitalSignsBloc&) = delete;

    // Builds the report off the UI thread; the records may come in any order. Fails when there are
    // no records or a report resource is missing.
    Future<PdfDocument> generatePdf(const Patient& patient, std::vector<VitalSigns> records,
                                    const AlarmSetting& alarmSetting);

    // patientName, "_", the local time now in the basic form, ".pdf" ("Coco_2024-03-05 14:07:09.pdf").
    static QString buildFileName(const Patient& patient);

    // Builds the report with the patient's own alarm setting and writes it into folder under
    // buildFileName; resolves to the written path. Puts true on reportBusyStream when it starts and
    // false when it ends, whether it succeeded or not.
    Future<QString> saveVitalSignsPdf(Patient patient, std::vector<VitalSigns> records, QString folder);

    // True while a report is being built and saved.
    Stream<bool>& reportBusyStream() { return *m_reportBusyStream; }

    // Closes the streams. Safe to call more than once.
    void dispose();

private:
    // Shared with the saves under way, which may finish after this object is gone.
    std::shared_ptr<Stream<bool>> m_reportBusyStream = std::make_shared<Stream<bool>>();
};

}  // namespace pulsa
