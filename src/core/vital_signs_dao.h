#pragma once
// Access to a patient's stored vital signs, independent of where they are stored. The vital-signs
// views take an implementation as a constructor argument; the station's central state holder is one.

#include "future.h"
#include "models.h"
#include "patient_key.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pulsa {

class VitalSignsDao {
public:
    virtual ~VitalSignsDao() = default;

    // The patient's records, newest first. Fails when the patient is unknown.
    virtual Future<std::vector<VitalSigns>> getAllOrderByKeyDesc(const PatientKey& patient) = 0;
};

// Colours of the vital-signs charts (ARGB), shared by the screen's charts and the report's.
namespace VitalSignsColors {
inline constexpr std::uint32_t lowColor = 0xFFE0F7FA;   // band below the low limit
inline constexpr std::uint32_t highColor = 0xFFFFCDD2;  // band above the high limit
inline constexpr std::uint32_t hrColor = 0xFFFF6F61;    // heart-rate line
inline constexpr std::uint32_t rrColor = 0xFFFCD06B;    // respiratory-rate line
}  // namespace VitalSignsColors

}  // namespace pulsa
