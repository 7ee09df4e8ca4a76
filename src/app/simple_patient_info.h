#pragma once
// The patient's species picture and name on one line; the name fades out where it is too long.
// Shows nothing (zero size) without a patient.

#include <optional>

#include "core/models.h"
#include "core/stream.h"

#include <QWidget>

namespace pulsa {

class SpeciesIcon;

class SimplePatientInfo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 32;
    static constexpr int kGap = 4;
    static constexpr int kFadeWidth = 24;

    // Follows the stream's latest patient.
    explicit SimplePatientInfo(ReplayStream<Patient>& patient, QWidget* parent = nullptr);
    // A fixed patient (or none).
    explicit SimplePatientInfo(std::optional<Patient> patient = std::nullopt, QWidget* parent = nullptr);

    void setPatient(std::optional<Patient> patient);
    const std::optional<Patient>& patient() const { return m_patient; }
    // The species picture, or null without a patient.
    SpeciesIcon* speciesIcon() const { return m_icon; }
    // True when the name does not fit and its end fades out.
    bool isNameFaded() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRect nameRect() const;

    std::optional<Patient> m_patient;
    SpeciesIcon* m_icon = nullptr;
    Subscription m_subscription;
};

}  // namespace pulsa
