#pragma once
// A patient's review page: any moment of what the station's journal holds of the patient. The time
// ruler (alarms, snoozes, connection losses, recordings) and the trend strip of one-minute HR and RR
// pick the moment; the paper shows the 40 s around it (20 s before, 20 s after) in four rows of ten
// seconds, drawn exactly as the ECG viewer draws (25 mm/s, 10 mm/mV, 52.2 px/cm, dragged and zoomed
// the same way), a gap left as a gap, with the HR and RR of the moment's minute and the events in
// view marked on the paper; the previous and next alarm are a button or a key away; Save writes what
// is shown as the one-page ECG report, titled with its exact span in the journal.
//
// Every query runs on the journal's query thread and every picture of the paper on the picture
// thread; the UI thread only lays out what comes back. While one moment loads, only the latest moment
// asked for meanwhile is loaded next, so a drag across the ruler never queues up work.

#include "app/full_window_page.h"

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/stream.h"
#include "journal/journal_queries.h"
#include "review_data.h"
#endif

#include "app/folder_opener.h"

#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace pulsa {

class ButtonWithProgressIndicator;
class CentralPulsaBloc;
class FolderChooser;
class PanZoomView;
class TimeAxis;
class TimeRuler;
class TrendStrip;

class ReviewPage : public FullWindowPage {
    Q_OBJECT
public:
    // Steps of the keys: ← → one row, Page Up/Down the page, Shift+← → ten minutes.
    static constexpr std::int64_t kRowStep = 10'000'000;
    static constexpr std::int64_t kPageStep = 40'000'000;
    static constexpr std::int64_t kLongStep = 600'000'000;

    // Opens at moment, or without one at the patient's newest alarm (else the newest 40 s).
    ReviewPage(CentralPulsaBloc& bloc, std::shared_ptr<JournalQueries> journal, JournalPatientKey patient,
               std::optional<std::int64_t> moment = std::nullopt, QWidget* parent = nullptr);
    ~ReviewPage() override;

    const JournalPatientKey& patient() const { return m_patient; }
    // The moment asked for last (the ruler's cursor), and the stretch the paper shows.
    std::optional<std::int64_t> moment() const;
    const std::optional<ReviewMoment>& shown() const { return m_shown; }
    const std::optional<ReviewOverview>& overview() const { return m_overview; }
    // True while a moment or the overview is being read.
    bool isLoading() const { return m_momentInFlight || m_overviewLoading; }

    // Moves to a moment (as a press on the ruler does), to the previous or next alarm, or by a step.
    void goTo(std::int64_t utc);
    void stepAlarm(bool forward);
    void step(std::int64_t deltaMicros);

    // Builds the report of what is shown, asks for a folder and saves it there; says how it went in
    // a notification. Never fails; does nothing while nothing with ECG is shown.
    Future<void> save();
    bool isSaving() const { return m_saving; }
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser) { m_chooser = std::move(chooser); }
    void setProcessStarter(ProcessStarter start) { m_processStarter = std::move(start); }

    TimeAxis& axis() const { return *m_axis; }
    TimeRuler* ruler() const { return m_ruler; }
    TrendStrip* trend() const { return m_trend; }
    PanZoomView* paper() const { return m_paper; }
    QToolButton* previousAlarmButton() const { return m_previousAlarm; }
    QToolButton* nextAlarmButton() const { return m_nextAlarm; }
    ButtonWithProgressIndicator* saveButton() const { return m_save; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* hrLabel() const { return m_hr; }
    QLabel* rrLabel() const { return m_rr; }
    QLabel* spanLabel() const { return m_span; }
    QLabel* eventsLabel() const { return m_events; }
    const QString& eventsText() const { return m_eventsText; }
    // The text over the paper (loading, no ECG here, the journal unreadable); hidden when none.
    QLabel* statusLabel() const { return m_status; }

protected:
    void keyPressEvent(QKeyEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void request(MomentRequest request);
    void loadNext();
    void loadOverview();
    void showMoment(const ReviewMoment& moment, const MomentRequest& request);
    void showOverview(ReviewOverview overview);
    void showFailure(const Error& error);
    void setStatus(const QString& text);
    void setTitle(const std::optional<JournalPatient>& patient);
    void placeOverlays();
    // The events line, cut to the page's width with an ellipsis (the tooltip lists them all).
    void elideEvents();

    CentralPulsaBloc& m_bloc;
    std::shared_ptr<JournalQueries> m_journal;
    JournalPatientKey m_patient;
    std::shared_ptr<FolderChooser> m_chooser;
    ProcessStarter m_processStarter = startDetached;

    std::optional<MomentRequest> m_wanted;
    bool m_momentInFlight = false;
    bool m_overviewLoading = false;
    bool m_titled = false;
    std::optional<ReviewMoment> m_shown;
    std::optional<ReviewOverview> m_overview;
    QString m_eventsText;
    bool m_saving = false;
    ReplayStream<bool> m_savingStream;

    TimeAxis* m_axis;
    QWidget* m_species = nullptr;
    QLabel* m_name;
    QLabel* m_identity;
    QLabel* m_hr;
    QLabel* m_rr;
    QLabel* m_minute;
    QLabel* m_span;
    QLabel* m_events;
    QToolButton* m_previousAlarm;
    QToolButton* m_nextAlarm;
    PanZoomView* m_paper;
    QWidget* m_paperMarks;
    QLabel* m_status;
    TimeRuler* m_ruler;
    TrendStrip* m_trend;
    ButtonWithProgressIndicator* m_save;
    Lifetime m_lifetime;
};

}  // namespace pulsa
