#pragma once
// The panel beside the grid that shows the selected patient: the patient header in a card.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/stream.h"
#endif

#include <memory>

namespace pulsa {

class CentralPulsaBloc;
class SimplePatientInfo;

class PatientDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit PatientDetailPanel(CentralPulsaBloc& bloc, QWidget* parent = nullptr);
    ~PatientDetailPanel() override;

    // Shows the unit's patient (following its changes), or nothing for null.
    void setUnit(std::shared_ptr<ClientMonitorUnit> unit);
    const std::shared_ptr<ClientMonitorUnit>& unit() const { return m_unit; }
    SimplePatientInfo* patientInfo() const { return m_info; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CentralPulsaBloc& m_bloc;
    std::shared_ptr<ClientMonitorUnit> m_unit;
    QWidget* m_card;
    SimplePatientInfo* m_info = nullptr;
};

}  // namespace pulsa
